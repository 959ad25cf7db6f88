# Environment check: the system, free space, and what the later steps will have to install.
# It changes nothing; it fails only when the installation cannot work here at all.
#@include prelude.ps1

#@include ps1/min_node_major.ps1

$failed = $false
if ([Environment]::OSVersion.Platform -ne 'Win32NT') {
    Fail 'these installation steps are for Windows.'
}
Say "System: $([Environment]::OSVersion.VersionString), PowerShell $($PSVersionTable.PSVersion)."
if (-not [Environment]::Is64BitOperatingSystem) {
    Say 'Warning: this is a 32-bit Windows; current Node.js releases need a 64-bit system.'
}

try {
    $drive = New-Object IO.DriveInfo ([IO.Path]::GetPathRoot($env:USERPROFILE))
    $freeMb = [math]::Floor($drive.AvailableFreeSpace / 1MB)
    if ($freeMb -lt 100) {
        [Console]::Error.WriteLine("Error: only $freeMb MB are free on $($drive.Name); at least 100 MB are needed.")
        $failed = $true
    } elseif ($freeMb -lt 1024) {
        Say "Warning: only $freeMb MB are free on $($drive.Name); 1 GB or more is recommended."
    } else {
        Say "Free space on $($drive.Name): $freeMb MB."
    }
} catch {
    Say "Warning: the free space could not be read: $($_.Exception.Message)"
}

$nodeOk = $false
$node = Find-Program @('node.exe')
if ($node) {
    $result = Invoke-Captured "`"$node`" --version" 15
    $version = Get-FirstLine $result.Output
    if ($result.ExitCode -eq 0 -and $version -match '^v?([0-9]+)\.') {
        if ([int]$Matches[1] -ge $MinNodeMajor) {
            Say "Node.js $version is present."
            $nodeOk = $true
        } else {
            Say "Node.js $version is older than version $MinNodeMajor; a newer one is needed."
        }
    } else {
        Say "Warning: Node.js at $node did not report its version."
    }
} else {
    Say 'Node.js is not installed yet.'
}
$npm = Find-Program @('npm.cmd')
if ($npm) {
    Say "npm is present at $npm."
} else {
    $nodeOk = $false
    Say 'npm is not installed yet.'
}

if (-not $nodeOk) {
    $manager = $null
    foreach ($candidate in @('winget.exe', 'choco.exe', 'scoop.cmd')) {
        if (Find-Program @($candidate)) { $manager = $candidate; break }
    }
    if ($manager) {
        Say "Node.js will be installed with $($manager -replace '\.(exe|cmd)$', '')."
    } else {
        Say "Warning: none of winget, Chocolatey or Scoop was found; install Node.js $MinNodeMajor or newer yourself."
    }
}

if ($failed) { Fail 'the environment check found problems that stop the installation.' }
Say 'The environment is ready for the installation.'
exit 0
