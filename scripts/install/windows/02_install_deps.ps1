# Dependency installation: makes sure Node.js (with npm) of a recent enough version is present,
# installing the LTS release with winget, Chocolatey or Scoop when it is missing. Never prompts:
# every package manager runs in its silent, non-interactive mode.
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
$MinNodeMajor = 20
if ($env:TESSORAN_MIN_NODE_MAJOR -match '^[0-9]+$') { $MinNodeMajor = [int]$env:TESSORAN_MIN_NODE_MAJOR }
Update-ProcessPath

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
