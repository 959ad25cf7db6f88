# Removes the runtime CLI, its gateway service and the log-on entry that starts the gateway. The
# user's data in ~\.tessoran (configuration, workspace, sessions, credentials and backups) is kept.

# The npm package that provides the runtime CLI.
$TessoranNpmPackage = if ($env:TESSORAN_NPM_PACKAGE) { $env:TESSORAN_NPM_PACKAGE } else { 'tessoran' }

#@include prelude.ps1

#@include ps1/check_npm_package.ps1

$cli = Find-TessoranCli
if ($cli) {
    Say 'Stopping the gateway...'
    if ((Invoke-Relayed 'tessoran gateway stop' "`"$cli`" gateway stop" 120) -ne 0) { Say 'The gateway was not running.' }
    if ((Invoke-Relayed 'tessoran gateway uninstall' "`"$cli`" gateway uninstall" 120 $true) -eq 0) { Say 'Removed the gateway service.' }
}

if ($env:APPDATA) {
    $entry = Join-Path $env:APPDATA 'Microsoft\Windows\Start Menu\Programs\Startup\Tessoran Gateway.cmd'
    if (Test-Path -LiteralPath $entry) {
        Remove-Item -LiteralPath $entry -Force
        Say "Removed the log-on entry $entry."
    }
}

$npm = Find-Program @('npm.cmd')
if ($npm) {
    Say "Removing $TessoranNpmPackage with npm..."
    $code = Invoke-Relayed 'npm uninstall' "`"$npm`" uninstall -g --no-progress --color=false --loglevel=warn $TessoranNpmPackage"
    if ($code -ne 0) { Fail "npm could not remove $TessoranNpmPackage (exit code $code)." }
} elseif ($cli) {
    Fail "npm was not found, so $cli cannot be removed."
}

Update-ProcessPath
$left = Find-TessoranCli
if ($left) { Fail "$left is still installed; remove it with the tool that installed it." }

Say 'The Tessoran CLI was removed.'
$configDir = Join-Path $env:USERPROFILE '.tessoran'
if (Test-Path -LiteralPath $configDir) {
    Say "Your data in $configDir (configuration, workspace and backups) was kept."
}
exit 0
