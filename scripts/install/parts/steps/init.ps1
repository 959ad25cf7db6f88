# Installation preparation: describes the machine and looks for a runtime CLI that already works.
# When one runs, the installer is told so with the already-installed line and skips the other steps.
#@include prelude.ps1

$os = [Environment]::OSVersion.VersionString
Say "Preparing the installation on $os ($env:PROCESSOR_ARCHITECTURE)."
Say "User: $env:USERNAME, home folder: $env:USERPROFILE"
if (-not $env:USERPROFILE -or -not (Test-Path -LiteralPath $env:USERPROFILE)) {
    Fail "the home folder '$env:USERPROFILE' is missing."
}

$cli = Find-TessoranCli
if (-not $cli) {
    Say 'No Tessoran CLI found; it will be installed.'
    exit 0
}

$result = Invoke-Captured "`"$cli`" --version" 15
if ($result.ExitCode -eq 0) {
    $version = Get-FirstLine $result.Output
    if (-not $version) { $version = 'version unknown' }
    Say "Found a working Tessoran CLI at $cli ($version)."
    Say 'Tessoran is already installed on this system!'
    exit 0
}
Say "Warning: $cli does not run (exit code $($result.ExitCode)); Tessoran will be installed again."
exit 0
