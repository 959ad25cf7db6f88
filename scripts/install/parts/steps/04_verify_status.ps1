# Status verification: the installed CLI runs, and a new process with the user's saved PATH
# would find it too.
#@include prelude.ps1

$cli = Find-TessoranCli
if (-not $cli) { Fail 'the tessoran command was not found after the installation.' }
$result = Invoke-Captured "`"$cli`" --version" 15
if ($result.ExitCode -ne 0) {
    Fail "$cli --version failed (exit code $($result.ExitCode)): $($result.Output)"
}
Say "Tessoran CLI: $(Get-FirstLine $result.Output) at $cli."

$saved = @([Environment]::GetEnvironmentVariable('Path', 'Machine'),
    [Environment]::GetEnvironmentVariable('Path', 'User')) -join ';'
$folder = Split-Path -Parent $cli
$onPath = $saved -split ';' | Where-Object { $_ -and ([Environment]::ExpandEnvironmentVariables($_).TrimEnd('\') -ieq $folder.TrimEnd('\')) }
if ($onPath) {
    Say "New processes find tessoran through $folder."
} else {
    Say "Warning: $folder is not on the saved PATH; new processes may not find tessoran."
}

$configDir = Join-Path $env:USERPROFILE '.tessoran'
if (Test-Path -LiteralPath $configDir) {
    Say "Runtime folder: $configDir."
} else {
    Say "The runtime folder $configDir will be created in the next step."
}
Say 'Status verification finished.'
exit 0
