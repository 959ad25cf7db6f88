# Tessoran core installation: installs the runtime's npm package globally for this user (npm's
# per-user prefix, no administrator rights) and makes sure that prefix is on the user's PATH.

# The npm package that provides the runtime CLI, and the version or tag to install.
$TessoranNpmPackage = if ($env:TESSORAN_NPM_PACKAGE) { $env:TESSORAN_NPM_PACKAGE } else { 'tessoran' }
$TessoranNpmVersion = if ($null -ne $env:TESSORAN_NPM_VERSION) { $env:TESSORAN_NPM_VERSION } else { 'latest' }

#@include prelude.ps1

#@include ps1/npm_spec.ps1

$npm = Find-Program @('npm.cmd')
if (-not $npm) { Fail 'npm was not found; the dependency step should have installed it.' }

$prefixResult = Invoke-Captured "`"$npm`" config get prefix" 15
$prefix = Get-FirstLine $prefixResult.Output
if ($prefixResult.ExitCode -ne 0 -or -not $prefix) {
    $prefix = Join-Path $env:APPDATA 'npm'
}

Say "Installing $spec with npm into $prefix..."
$code = Invoke-Relayed 'npm install' ("`"$npm`" install -g --no-progress --color=false --no-fund " +
    "--no-audit --loglevel=warn $spec")
if ($code -ne 0) { Fail "npm could not install $spec (exit code $code)." $(if ($code -gt 0) { $code } else { 1 }) }

$cli = Join-Path $prefix 'tessoran.cmd'
if (-not (Test-Path -LiteralPath $cli)) { Fail "npm finished, but $cli does not exist." }

# New processes (and the application after its next start) find the CLI through the user's PATH.
$userPath = [Environment]::GetEnvironmentVariable('Path', 'User')
$entries = @()
if ($userPath) { $entries = $userPath -split ';' | Where-Object { $_ } }
if ($entries | Where-Object { $_.TrimEnd('\') -ieq $prefix.TrimEnd('\') }) {
    Say "$prefix is already on the user's PATH."
} else {
    [Environment]::SetEnvironmentVariable('Path', (($entries + $prefix) -join ';'), 'User')
    Say "Added $prefix to the user's PATH."
}
Update-ProcessPath

$result = Invoke-Captured "`"$cli`" --version" 15
if ($result.ExitCode -ne 0) { Fail "the installed CLI $cli does not run: $($result.Output)" }
Say "Installed $(Get-FirstLine $result.Output) at $cli."
exit 0
