# Tessoran runtime preparation: creates or tidies the runtime's configuration file (gateway on
# this machine only, on loopback), lets the runtime repair itself, installs its gateway, keeps the
# hidden launcher and its log-on entry current, starts the gateway and waits a bounded time for it
# to answer. Fails when it never does.
#@include prelude.ps1

# How long to wait for the gateway to answer.
$WaitSeconds = 60
if ($env:TESSORAN_GATEWAY_WAIT_SECONDS -match '^[0-9]+$') { $WaitSeconds = [int]$env:TESSORAN_GATEWAY_WAIT_SECONDS }

$cli = Find-TessoranCli
if (-not $cli) { Fail 'the tessoran command was not found.' }

$configDir = Join-Path $env:USERPROFILE '.tessoran'
$config = Join-Path $configDir 'tessoran.json'
$utf8 = New-Object Text.UTF8Encoding $false
if (-not (Test-Path -LiteralPath $configDir)) {
    New-Item -ItemType Directory -Path $configDir -Force | Out-Null
    Say "Created $configDir."
}
if (-not (Test-Path -LiteralPath $config)) {
    [IO.File]::WriteAllText($config, "{}`n", $utf8)
    Say "Created $config."
}

# Plain JSON only: a file the runtime wrote in its relaxed syntax (comments and the like) is left
# exactly as it is rather than rewritten without them.
$normalizeJs = @'
#@include normalize_config.js
'@
$port = 18789
$node = Find-Program @('node.exe')
if (-not $node) {
    Say "Warning: node was not found, so $config was not checked."
} else {
    $jsFile = Join-Path ([IO.Path]::GetTempPath()) ("tessoran-normalize-" + [guid]::NewGuid().ToString('N') + '.js')
    [IO.File]::WriteAllText($jsFile, $normalizeJs, $utf8)
    try {
        $result = Invoke-Captured "`"$node`" `"$jsFile`" `"$config`"" 15
    } finally {
        Remove-Item -LiteralPath $jsFile -Force -ErrorAction SilentlyContinue
    }
    foreach ($line in ($result.Output -split "`n")) {
        $line = $line.Trim()
        if ($line.StartsWith('BACKUP ')) { Say "Saved a copy of the previous configuration as $($line.Substring(7))." }
        elseif ($line.StartsWith('CHANGED ')) { $port = [int]$line.Substring(8); Say "Updated ${config}: the gateway runs on this machine only." }
        elseif ($line.StartsWith('KEPT ')) { $port = [int]$line.Substring(5); Say "The configuration in $config is already in order." }
        elseif ($line.StartsWith('SKIP ')) { Say "Warning: $config is not plain JSON ($($line.Substring(5))); it was left unchanged." }
        elseif ($line.StartsWith('ERROR ')) { Fail "could not update ${config}: $($line.Substring(6))" }
        elseif ($line) { Say $line }
    }
}

function Invoke-Cli([string]$Arguments, [string]$What) {
    $code = Invoke-Relayed $What "`"$cli`" $Arguments" 180
    return $code
}

function Test-GatewayRunning {
    $client = New-Object Net.Sockets.TcpClient
    try {
        $async = $client.BeginConnect('127.0.0.1', $port, $null, $null)
        if ($async.AsyncWaitHandle.WaitOne(2000) -and $client.Connected) { return $true }
    } catch {
    } finally {
        $client.Close()
    }
    $status = (Invoke-Captured "`"$cli`" gateway status" 15).Output.ToLowerInvariant()
    return $status.Contains('runtime: running') -and -not $status.Contains('is not listening') -and
        -not $status.Contains('start blocked')
}

Say 'Letting the runtime check and repair itself...'
if ((Invoke-Cli 'doctor --repair --non-interactive --yes' 'tessoran doctor') -ne 0) {
    Say 'Warning: tessoran doctor reported a problem; going on.'
}
Say 'Installing the gateway service...'
if ((Invoke-Cli 'gateway install --force' 'tessoran gateway install') -ne 0) {
    Say 'Warning: tessoran gateway install reported a problem; going on.'
}

# The runtime's gateway.cmd runs hidden through a small script, now and at every log-on.
$gatewayCmd = Join-Path $configDir 'gateway.cmd'
$launcher = Join-Path $configDir 'gateway-hidden.vbs'
Say 'Starting the gateway...'
if (Test-Path -LiteralPath $gatewayCmd) {
    $launcherText = 'CreateObject("Wscript.Shell").Run "cmd.exe /d /c """' + $gatewayCmd.Replace('"', '""') + '""", 0, False'
    if (-not (Test-Path -LiteralPath $launcher) -or [IO.File]::ReadAllText($launcher) -ne $launcherText) {
        [IO.File]::WriteAllText($launcher, $launcherText, $utf8)
    }
    if ($env:APPDATA) {
        $startup = Join-Path $env:APPDATA 'Microsoft\Windows\Start Menu\Programs\Startup'
        New-Item -ItemType Directory -Path $startup -Force -ErrorAction SilentlyContinue | Out-Null
        $entry = Join-Path $startup 'Tessoran Gateway.cmd'
        $entryText = "@echo off`r`nwscript.exe //B `"$launcher`"`r`n"
        if (-not (Test-Path -LiteralPath $entry) -or [IO.File]::ReadAllText($entry) -ne $entryText) {
            [IO.File]::WriteAllText($entry, $entryText, $utf8)
            Say "The gateway will start hidden at every log-on ($entry)."
        }
    }
    $null = Invoke-Cli 'gateway stop' 'tessoran gateway stop'
    Start-Process -FilePath 'wscript.exe' -ArgumentList @('//B', "`"$launcher`"") | Out-Null
} elseif ((Invoke-Cli 'gateway restart' 'tessoran gateway restart') -ne 0) {
    if ((Invoke-Cli 'gateway start' 'tessoran gateway start') -ne 0) {
        Say 'Warning: the gateway did not start on request; waiting to see whether it comes up.'
    }
}

$clock = [Diagnostics.Stopwatch]::StartNew()
$told = 0
while (-not (Test-GatewayRunning)) {
    if ($clock.Elapsed.TotalSeconds -ge $WaitSeconds) {
        $status = (Invoke-Captured "`"$cli`" gateway status" 15).Output
        if ($status) { [Console]::Error.WriteLine($status) }
        Fail "the Tessoran gateway did not become reachable on 127.0.0.1:$port within ${WaitSeconds}s."
    }
    Start-Sleep -Seconds 2
    if ($clock.Elapsed.TotalSeconds - $told -ge 10) {
        $told = $clock.Elapsed.TotalSeconds
        Say "Waiting for the gateway to answer ($([int]$told)s)..."
    }
}
Say "The Tessoran gateway is running on 127.0.0.1:$port."
exit 0
