# Dependency installation: makes sure Node.js (with npm) of a recent enough version is present,
# installing the LTS release with winget, Chocolatey or Scoop when it is missing. Never prompts:
# every package manager runs in its silent, non-interactive mode.
#@include prelude.ps1

#@include ps1/min_node_major.ps1

function Get-NodeMajor {
    $node = Find-Program @('node.exe')
    if (-not $node) { return -1 }
    $result = Invoke-Captured "`"$node`" --version" 15
    if ($result.ExitCode -eq 0 -and (Get-FirstLine $result.Output) -match '^v?([0-9]+)\.') { return [int]$Matches[1] }
    return -1
}

function Test-NodeReady {
    return ((Get-NodeMajor) -ge $MinNodeMajor) -and [bool](Find-Program @('npm.cmd'))
}

if (Test-NodeReady) {
    Say "Node.js $(Get-NodeMajor).x and npm are present; nothing to install."
    exit 0
}
if ($env:TESSORAN_SKIP_SYSTEM_PACKAGES -eq '1') {
    Fail "Node.js $MinNodeMajor or newer with npm is needed, and installing system packages is turned off here."
}

$code = $null
if (Find-Program @('winget.exe')) {
    Say 'Installing Node.js LTS with winget...'
    $winget = 'winget install --id OpenJS.NodeJS.LTS --exact --silent --accept-source-agreements --accept-package-agreements --disable-interactivity'
    $code = Invoke-Relayed 'winget install' $winget
} elseif (Find-Program @('choco.exe')) {
    Say 'Installing Node.js LTS with Chocolatey...'
    $code = Invoke-Relayed 'choco install' 'choco install nodejs-lts -y --no-progress'
} elseif (Find-Program @('scoop.cmd')) {
    Say 'Installing Node.js LTS with Scoop...'
    $code = Invoke-Relayed 'scoop install' 'scoop install nodejs-lts'
} else {
    Fail "none of winget, Chocolatey or Scoop was found. Install Node.js $MinNodeMajor or newer from nodejs.org and start the installation again."
}
Update-ProcessPath
if ($code -ne 0) { Fail "the Node.js installation failed (exit code $code)." $(if ($code -gt 0) { $code } else { 1 }) }

if (-not (Test-NodeReady)) {
    Fail "after the installation Node.js $MinNodeMajor or newer with npm is still not available. Install it from nodejs.org and start the installation again."
}
Say "Node.js $(Get-NodeMajor).x and npm are installed."
exit 0
