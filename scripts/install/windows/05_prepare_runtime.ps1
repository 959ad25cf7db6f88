# Tessoran runtime preparation: creates or tidies the runtime's configuration file (gateway on
# this machine only, on loopback), lets the runtime repair itself, installs its gateway, keeps the
# hidden launcher and its log-on entry current, starts the gateway and waits a bounded time for it
# to answer. Fails when it never does.
$ErrorActionPreference = 'Stop'
# Plain lines only: no progress bars, no colours, and nothing ever waits for an answer.
$ProgressPreference = 'SilentlyContinue'
$ConfirmPreference = 'None'
$env:NO_COLOR = '1'
$env:FORCE_COLOR = '0'
$env:npm_config_color = 'false'
$env:npm_config_progress = 'false'
$env:npm_config_fund = 'false'
$env:npm_config_audit = 'false'
$env:npm_config_update_notifier = 'false'
$env:npm_config_yes = 'true'

$HeartbeatSeconds = 15
if ($env:TESSORAN_HEARTBEAT_SECONDS -match '^[1-9][0-9]*$') { $HeartbeatSeconds = [int]$env:TESSORAN_HEARTBEAT_SECONDS }

function Say([string]$Text) { [Console]::Out.WriteLine($Text) }
function Fail([string]$Text, [int]$Code = 1) {
    [Console]::Error.WriteLine("Error: $Text")
    exit $Code
}

# Machine and user PATH as a new process would get them, plus the folders Node.js and npm use,
# so that programs installed by an earlier step are found without a new log-on.
function Update-ProcessPath {
    $parts = @($env:Path,
        [Environment]::GetEnvironmentVariable('Path', 'Machine'),
        [Environment]::GetEnvironmentVariable('Path', 'User'),
        (Join-Path $env:APPDATA 'npm'),
        (Join-Path $env:ProgramFiles 'nodejs'))
    $env:Path = ($parts | Where-Object { $_ }) -join ';'
}

function Find-Program([string[]]$Names) {
    foreach ($name in $Names) {
        $found = Get-Command $name -CommandType Application -ErrorAction SilentlyContinue | Select-Object -First 1
        if ($found) { return $found.Source }
    }
    return $null
}

# Prints the lines of a growing output file that were not printed yet; returns the new count.
function Show-NewLines([string]$Path, [int]$Shown, [bool]$Final) {
    if (-not (Test-Path -LiteralPath $Path)) { return $Shown }
    $stream = [IO.File]::Open($Path, 'Open', 'Read', 'ReadWrite')
    try {
        $text = (New-Object IO.StreamReader($stream)).ReadToEnd()
    } finally {
        $stream.Dispose()
    }
    $lines = $text -split "`n"
    $complete = $lines.Count - 1
    if ($Final -and $lines[$lines.Count - 1] -ne '') { $complete = $lines.Count }
    for ($i = $Shown; $i -lt $complete; $i++) {
        $line = $lines[$i].TrimEnd("`r")
        if ($line.Trim() -ne '') { Say $line }
    }
    if ($complete -gt $Shown) { return $complete }
    return $Shown
}

# Runs a program through cmd (npm and the runtime CLI are .cmd files), relays its output as it
# comes (unless told to keep quiet) and prints a line every few seconds while it works. Returns
# the exit code; with a time limit, a program still running then is stopped and the code is -1.
function Invoke-Relayed([string]$What, [string]$CommandLine, [int]$TimeoutSeconds = 0, [bool]$Quiet = $false) {
    $out = [IO.Path]::GetTempFileName()
    $err = [IO.Path]::GetTempFileName()
    try {
        $process = Start-Process -FilePath $env:ComSpec -ArgumentList "/d /s /c `"$CommandLine`"" `
            -NoNewWindow -PassThru -RedirectStandardOutput $out -RedirectStandardError $err
        $null = $process.Handle
        $shownOut = 0
        $shownErr = 0
        $elapsed = 0
        while (-not $process.WaitForExit(1000)) {
            $elapsed++
            if (-not $Quiet) {
                $shownOut = Show-NewLines $out $shownOut $false
                $shownErr = Show-NewLines $err $shownErr $false
            }
            if ($TimeoutSeconds -gt 0 -and $elapsed -ge $TimeoutSeconds) {
                Stop-Process -Id $process.Id -Force -ErrorAction SilentlyContinue
                Say "$What did not finish within ${TimeoutSeconds}s and was stopped."
                return -1
            }
            if ($elapsed % $HeartbeatSeconds -eq 0) { Say "$What is still running (${elapsed}s elapsed)." }
        }
        $process.WaitForExit()
        if (-not $Quiet) {
            $null = Show-NewLines $out $shownOut $true
            $null = Show-NewLines $err $shownErr $true
        }
        return $process.ExitCode
    } finally {
        Remove-Item -LiteralPath $out, $err -Force -ErrorAction SilentlyContinue
    }
}

# Runs a program through cmd and returns its exit code and output without printing anything.
function Invoke-Captured([string]$CommandLine, [int]$TimeoutSeconds = 60) {
    $out = [IO.Path]::GetTempFileName()
    $err = [IO.Path]::GetTempFileName()
    try {
        $process = Start-Process -FilePath $env:ComSpec -ArgumentList "/d /s /c `"$CommandLine`"" `
            -NoNewWindow -PassThru -RedirectStandardOutput $out -RedirectStandardError $err
        $null = $process.Handle
        if (-not $process.WaitForExit($TimeoutSeconds * 1000)) {
            Stop-Process -Id $process.Id -Force -ErrorAction SilentlyContinue
            return [pscustomobject]@{ ExitCode = -1; Output = "timed out after ${TimeoutSeconds}s" }
        }
        $process.WaitForExit()
        $text = ((Get-Content -LiteralPath $out -Raw), (Get-Content -LiteralPath $err -Raw) |
                Where-Object { $_ }) -join "`n"
        return [pscustomobject]@{ ExitCode = $process.ExitCode; Output = "$text".Trim() }
    } finally {
        Remove-Item -LiteralPath $out, $err -Force -ErrorAction SilentlyContinue
    }
}

function Get-FirstLine([string]$Text) {
    foreach ($line in ($Text -split "`n")) { if ($line.Trim() -ne '') { return $line.Trim() } }
    return ''
}

function Find-TessoranCli {
    $cli = Find-Program @('tessoran.cmd', 'tessoran.exe', 'tessoran')
    if (-not $cli) {
        $candidate = Join-Path (Join-Path $env:APPDATA 'npm') 'tessoran.cmd'
        if (Test-Path -LiteralPath $candidate) { $cli = $candidate }
    }
    return $cli
}
$WaitSeconds = 60
if ($env:TESSORAN_GATEWAY_WAIT_SECONDS -match '^[0-9]+$') { $WaitSeconds = [int]$env:TESSORAN_GATEWAY_WAIT_SECONDS }
Update-ProcessPath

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
const fs = require("fs");
const file = process.argv[process.argv.length - 1];
let text;
try {
  text = fs.readFileSync(file, "utf8").replace(/^\uFEFF/, "");
} catch (e) {
  console.log("ERROR " + e.message);
  process.exit(0);
}
let doc = {};
if (text.trim() !== "") {
  try {
    doc = JSON.parse(text);
  } catch (e) {
    console.log("SKIP " + e.message);
    process.exit(0);
  }
}
let changed = false;
let port = 18789;
if (doc !== null && typeof doc === "object" && !Array.isArray(doc)) {
  for (const key of ["accept_tos", "skip_onboarding"]) {
    if (Object.prototype.hasOwnProperty.call(doc, key)) {
      delete doc[key];
      changed = true;
    }
  }
  let gateway = doc.gateway;
  if (gateway === null || typeof gateway !== "object" || Array.isArray(gateway)) {
    gateway = {};
    doc.gateway = gateway;
    changed = true;
  }
  const has = (key) => Object.prototype.hasOwnProperty.call(gateway, key);
  if (gateway.mode !== "local") { gateway.mode = "local"; changed = true; }
  if (!has("bind")) { gateway.bind = "loopback"; changed = true; }
  if (!has("port")) { gateway.port = 18789; changed = true; }
  if (Number.isInteger(gateway.port) && gateway.port > 0 && gateway.port < 65536) port = gateway.port;
}
if (changed) {
  const byBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));
  const sorted = (v) => Array.isArray(v) ? v.map(sorted)
    : v !== null && typeof v === "object"
      ? Object.fromEntries(Object.keys(v).sort(byBytes).map((k) => [k, sorted(v[k])]))
      : v;
  if (text.trim() !== "" && text.trim() !== "{}") {
    const stamp = Math.floor(Date.now() / 1000);
    for (let n = 1; ; n++) {
      const backup = file.replace(/tessoran\.json$/, "") + "tessoran.backup-" + stamp + (n > 1 ? "-" + n : "") + ".json";
      try {
        fs.copyFileSync(file, backup, fs.constants.COPYFILE_EXCL);
        fs.chmodSync(backup, 0o600);
        console.log("BACKUP " + backup);
        break;
      } catch (e) {
        if (e.code !== "EEXIST") { console.log("ERROR " + e.message); process.exit(0); }
      }
    }
  }
  const tmp = file + ".tmp-" + process.pid;
  try {
    fs.writeFileSync(tmp, JSON.stringify(sorted(doc), null, 2) + "\n", { mode: 0o600 });
    fs.renameSync(tmp, file);
  } catch (e) {
    try { fs.unlinkSync(tmp); } catch (_) {}
    console.log("ERROR " + e.message);
    process.exit(0);
  }
}
console.log((changed ? "CHANGED " : "KEPT ") + port);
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
