# Upgrades the runtime CLI to the newest published version with npm, then lets the runtime repair
# itself and restarts its gateway so that it serves the new code.

# The npm package that provides the runtime CLI, and the version or tag to upgrade to.
$TessoranNpmPackage = if ($env:TESSORAN_NPM_PACKAGE) { $env:TESSORAN_NPM_PACKAGE } else { 'tessoran' }
$TessoranNpmVersion = if ($null -ne $env:TESSORAN_NPM_VERSION) { $env:TESSORAN_NPM_VERSION } else { 'latest' }

#@include prelude.ps1

#@include ps1/npm_spec.ps1

$cli = Find-TessoranCli
if (-not $cli) { Fail 'the tessoran command was not found; install Tessoran first.' }
$npm = Find-Program @('npm.cmd')
if (-not $npm) { Fail 'npm was not found.' }

$before = Get-FirstLine (Invoke-Captured "`"$cli`" --version" 15).Output
Say "Current version: $before ($cli)."
Say "Upgrading $spec..."
$code = Invoke-Relayed 'npm install' ("`"$npm`" install -g --no-progress --color=false --no-fund " +
    "--no-audit --loglevel=warn $spec")
if ($code -ne 0) { Fail "npm could not upgrade $spec (exit code $code)." $(if ($code -gt 0) { $code } else { 1 }) }

Update-ProcessPath
$cli = Find-TessoranCli
if (-not $cli) { Fail 'the upgraded tessoran command was not found.' }
$after = Invoke-Captured "`"$cli`" --version" 15
if ($after.ExitCode -ne 0) { Fail "the upgraded tessoran command does not run: $($after.Output)" }
Say "Version now: $(Get-FirstLine $after.Output)."

if ((Invoke-Relayed 'tessoran doctor' "`"$cli`" doctor --repair --non-interactive --yes" 180) -ne 0) {
    Say 'Warning: tessoran doctor reported a problem after the upgrade.'
}
$launcher = Join-Path (Join-Path $env:USERPROFILE '.tessoran') 'gateway-hidden.vbs'
if (Test-Path -LiteralPath $launcher) {
    $null = Invoke-Relayed 'tessoran gateway stop' "`"$cli`" gateway stop" 120
    Start-Process -FilePath 'wscript.exe' -ArgumentList @('//B', "`"$launcher`"") | Out-Null
    Say 'The gateway was restarted.'
} elseif ((Invoke-Relayed 'tessoran gateway restart' "`"$cli`" gateway restart" 180) -eq 0) {
    Say 'The gateway was restarted.'
} else {
    Say 'Warning: the gateway could not be restarted; start it from the application.'
}
Say 'Tessoran upgrade finished.'
exit 0
