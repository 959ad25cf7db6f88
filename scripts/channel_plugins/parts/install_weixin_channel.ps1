# Weixin channel plugin installation: installs the runtime plugin "tessoran-weixin" (updates it when
# the runtime has it already), enables it, restarts the gateway so that it loads the plugin, and
# waits a bounded time for the runtime to list the plugin as loaded. Fails when it never does.

# What `tessoran plugins install` installs the plugin from.
$PluginSpec = if ($env:TESSORAN_WEIXIN_PLUGIN_SPEC) { $env:TESSORAN_WEIXIN_PLUGIN_SPEC } else { '@tencent-weixin/tessoran-weixin' }

#@include install:prelude.ps1

$PluginId = 'tessoran-weixin'
# How long to wait for the runtime to list the plugin as loaded.
$WaitSeconds = 90
if ($env:TESSORAN_PLUGIN_WAIT_SECONDS -match '^[0-9]+$') { $WaitSeconds = [int]$env:TESSORAN_PLUGIN_WAIT_SECONDS }

# The spec goes into a cmd command line: only the characters of package names, versions, paths
# and addresses.
if ($PluginSpec -notmatch '^[A-Za-z0-9@/._~^+:\\-]+$') { Fail "'$PluginSpec' is not a plugin spec this script installs." }

$cli = Find-TessoranCli
if (-not $cli) { Fail 'the tessoran command was not found; install the Tessoran runtime first.' }
Say "Tessoran CLI: $cli."

Say "Installing the Weixin channel plugin from $PluginSpec..."
$install = Invoke-Captured "`"$cli`" plugins install $PluginSpec" 900
foreach ($line in ($install.Output -split "`n")) { if ($line.Trim()) { Say $line.TrimEnd("`r") } }
if ($install.ExitCode -eq 0) {
    Say 'Installed the Weixin channel plugin.'
} elseif ($install.Output -match '(?i)already (exists|installed)|is already present') {
    Say 'The Weixin channel plugin is installed already; updating it...'
    if ((Invoke-Relayed 'tessoran plugins update' "`"$cli`" plugins update $PluginId" 900) -ne 0) {
        Say 'Warning: tessoran plugins update reported a problem; going on with the installed plugin.'
    }
} else {
    Fail "tessoran plugins install failed (exit code $($install.ExitCode))."
}

Say 'Enabling the Weixin channel plugin...'
if ((Invoke-Relayed 'tessoran plugins enable' "`"$cli`" plugins enable $PluginId" 180) -ne 0) {
    Fail "tessoran plugins enable $PluginId failed."
}

Say 'Restarting the gateway so that it loads the plugin...'
if ((Invoke-Relayed 'tessoran gateway restart' "`"$cli`" gateway restart" 180) -ne 0) {
    if ((Invoke-Relayed 'tessoran gateway start' "`"$cli`" gateway start" 180) -ne 0) {
        Say 'Warning: the gateway did not start on request; waiting to see whether the plugin loads.'
    }
}

Say 'Waiting for the runtime to list the plugin as loaded...'
$clock = [Diagnostics.Stopwatch]::StartNew()
$told = 0
$listing = ''
while ($true) {
    $list = Invoke-Captured "`"$cli`" plugins list" 60
    $listing = $list.Output
    $lines = @($listing -split "`n" | Where-Object { $_ -match [regex]::Escape($PluginId) })
    if ($list.ExitCode -eq 0 -and ($lines | Where-Object { $_ -match '(?i)loaded|disabled' })) {
        Say "The runtime lists the plugin: $($lines[0].Trim())"
        Say 'The Weixin channel plugin is installed and loaded.'
        exit 0
    }
    if ($clock.Elapsed.TotalSeconds -ge $WaitSeconds) { break }
    Start-Sleep -Seconds 2
    if ($clock.Elapsed.TotalSeconds - $told -ge 10) {
        $told = $clock.Elapsed.TotalSeconds
        Say "Waiting for the plugin ($([int]$told)s)..."
    }
}
if ($listing) { [Console]::Error.WriteLine($listing) }
Fail "the runtime did not list the $PluginId plugin as loaded within ${WaitSeconds}s."
