$ErrorActionPreference = 'Stop'
# Plain lines only: no progress bars, and nothing ever waits for an answer.
$ProgressPreference = 'SilentlyContinue'
$ConfirmPreference = 'None'

$KnownComponents = @('config', 'skills', 'workspace', 'sessions', 'credentials')
$Utf8 = New-Object System.Text.UTF8Encoding $false

function Say([string]$Text) { [Console]::Out.WriteLine($Text) }
function Note([string]$Text) { [Console]::Error.WriteLine("Note: $Text") }
function Fail([string]$Text) {
    [Console]::Error.WriteLine("Error: $Text")
    exit 1
}

# The path a support-file variable names; fails when it names no readable file.
function Get-SupportFile([string]$Name) {
    $path = [Environment]::GetEnvironmentVariable($Name)
    if (-not $path) { Fail "$Name is not set" }
    if (-not (Test-Path -LiteralPath $path -PathType Leaf)) { Fail "$Name names no readable file: $path" }
    return $path
}

# The lines of a support file (UTF-8, line feeds; a carriage return at a line's end is dropped).
function Read-SupportLines([string]$Path) {
    $text = [System.IO.File]::ReadAllText($Path, $Utf8)
    return @($text -split "`n" | ForEach-Object { $_.TrimEnd("`r") } | Where-Object { $_ -ne '' })
}

# The valid words of the components file, without repeats, in their order there.
function Read-Components([string]$Path) {
    $chosen = New-Object System.Collections.Generic.List[string]
    foreach ($word in (Read-SupportLines $Path)) {
        if ($KnownComponents -cnotcontains $word) {
            Note "unknown component '$word' skipped"
            continue
        }
        if (-not $chosen.Contains($word)) { $chosen.Add($word) }
    }
    if ($chosen.Count -eq 0) { Fail 'the components file lists no component' }
    return , $chosen
}

function Find-Tar {
    $tar = Join-Path $env:SystemRoot 'System32\tar.exe'
    if (Test-Path -LiteralPath $tar -PathType Leaf) { return $tar }
    $found = Get-Command 'tar.exe' -CommandType Application -ErrorAction SilentlyContinue | Select-Object -First 1
    if ($found) { return $found.Source }
    Fail 'tar.exe was not found (it ships with Windows 10 1803 and later)'
}

# A private folder for this run.
function New-WorkFolder([string]$Label) {
    $path = Join-Path ([System.IO.Path]::GetTempPath()) ("tessoran-$Label-" + [Guid]::NewGuid().ToString('N'))
    New-Item -ItemType Directory -Path $path | Out-Null
    return $path
}

# Removes the folder; junctions in `$Links` are removed first as links, so that nothing they lead
# to is touched.
function Remove-WorkFolder([string]$Path, [string[]]$Links = @()) {
    foreach ($link in $Links) {
        try { [System.IO.Directory]::Delete($link, $false) } catch { }
    }
    if ($Path -and (Test-Path -LiteralPath $Path)) {
        Remove-Item -LiteralPath $Path -Recurse -Force -ErrorAction SilentlyContinue
    }
}
