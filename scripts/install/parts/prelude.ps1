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
Update-ProcessPath
