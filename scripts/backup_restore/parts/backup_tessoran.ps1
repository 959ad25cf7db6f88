# Saves what the application asks for into one new archive in BACKUP_DIR, with Windows' tar.exe.
#
# Environment:
#   BACKUP_DIR                       the folder that receives the archive (made when missing)
#   TESSORAN_BACKUP_COMPONENTS_FILE  the chosen components, one word per line
#   TESSORAN_BACKUP_ASSETS_FILE      one line per thing to save: component, kind (file, dir or
#                                    glob with one "*") and absolute path ("/" separators),
#                                    separated by tabs
#
# The archive is "tessoran-backup-<UTC time>-<pid>.tar.gz". Its first member is
# "<top>/manifest.tsv" (<top> being the archive's name without ".tar.gz"): a SCHEMA line, a
# COMPONENT line per component that saved something, and an ASSET line per saved thing with its
# component, kind, original path and path in the archive, then the line SCHEMA<TAB>end. The data
# is read where it lies, through a junction per drive: "C:/Users/ann/x" appears in the archive as
# "<top>/data/C/Users/ann/x". Paths that are missing or relative are skipped with a note; when
# nothing at all is left to save, the backup fails. The archive is written under a hidden name and
# renamed when complete. On success the last line is BACKUP_FILE="<archive path>".
#@include ps1/common.ps1

$backupDirSetting = $env:BACKUP_DIR
if (-not $backupDirSetting) { Fail 'BACKUP_DIR is not set' }
$componentsFile = Get-SupportFile 'TESSORAN_BACKUP_COMPONENTS_FILE'
$assetsFile = Get-SupportFile 'TESSORAN_BACKUP_ASSETS_FILE'
$components = Read-Components $componentsFile
$tar = Find-Tar

New-Item -ItemType Directory -Force -Path $backupDirSetting | Out-Null
$backupDir = (Resolve-Path -LiteralPath $backupDirSetting).ProviderPath
$name = 'tessoran-backup-' + [DateTime]::UtcNow.ToString('yyyyMMddTHHmmssZ') + '-' + $PID
$archive = Join-Path $backupDir "$name.tar.gz"
$partial = Join-Path $backupDir ".$name.partial"
if (Test-Path -LiteralPath $archive) { Fail "$archive exists already" }

$work = New-WorkFolder 'backup'
$links = New-Object System.Collections.Generic.List[string]
$members = New-Object System.Collections.Generic.List[string]
$assetLines = New-Object System.Collections.Generic.List[string]
$saved = New-Object System.Collections.Generic.List[string]
$storedPaths = New-Object System.Collections.Generic.HashSet[string]([StringComparer]::OrdinalIgnoreCase)
$finished = $false

# The member name of an absolute path, with a junction to its drive's root made on first use.
function Get-MemberName([string]$Full) {
    if ($Full -notmatch '^([A-Za-z]):[\\/](.*)$') { return $null }
    $drive = $Matches[1].ToUpperInvariant()
    $rest = ($Matches[2] -replace '\\', '/').TrimEnd('/')
    $junction = Join-Path $work "$name\data\$drive"
    if (-not (Test-Path -LiteralPath $junction)) {
        New-Item -ItemType Junction -Path $junction -Target "${drive}:\" | Out-Null
        $links.Add($junction)
    }
    if ($rest -eq '') { return "$name/data/$drive" }
    return "$name/data/$drive/$rest"
}

function Save-Asset([string]$Component, [string]$Path) {
    $item = Get-Item -LiteralPath $Path -Force
    $kind = if ($item.PSIsContainer) { 'dir' } else { 'file' }
    $member = Get-MemberName $item.FullName
    if (-not $member) {
        Note "skipped ${Path}: only paths on a drive letter can be saved"
        return
    }
    if ($Path -match "[`t`r`n]" -or $member -match "[`t`r`n]") {
        Note "skipped ${Path}: its path holds a tab or a line break"
        return
    }
    if ($storedPaths.Add($member)) { $members.Add($member) }
    $assetLines.Add("ASSET`t$Component`t$kind`t$Path`t$member")
    if (-not $saved.Contains($Component)) { $saved.Add($Component) }
}

# The matches of a pattern whose one "*" stands for part of one name; the other parts are taken
# as they are, brackets and blanks included.
function Get-GlobMatches([string]$Pattern) {
    $star = $Pattern.IndexOf('*')
    $head = $Pattern.Substring(0, $star)
    $tail = $Pattern.Substring($star + 1)
    $slash = $head.LastIndexOfAny([char[]]'/\')
    if ($slash -lt 0) { return @() }
    $parent = $head.Substring(0, $slash + 1)
    $namePrefix = $head.Substring($slash + 1)
    $next = $tail.IndexOfAny([char[]]'/\')
    if ($next -lt 0) {
        $nameSuffix = $tail
        $below = ''
    } else {
        $nameSuffix = $tail.Substring(0, $next)
        $below = $tail.Substring($next)
    }
    if (-not (Test-Path -LiteralPath $parent -PathType Container)) { return @() }
    $found = @()
    foreach ($child in (Get-ChildItem -LiteralPath $parent -Force | Sort-Object Name)) {
        $childName = $child.Name
        if ($childName.Length -lt $namePrefix.Length + $nameSuffix.Length) { continue }
        if (-not $childName.StartsWith($namePrefix, [StringComparison]::OrdinalIgnoreCase)) { continue }
        if (-not $childName.EndsWith($nameSuffix, [StringComparison]::OrdinalIgnoreCase)) { continue }
        $candidate = $parent + $childName + $below
        if (Test-Path -LiteralPath $candidate) { $found += $candidate }
    }
    return $found
}

try {
    New-Item -ItemType Directory -Path (Join-Path $work "$name\data") | Out-Null
    foreach ($line in (Read-SupportLines $assetsFile)) {
        $fields = $line -split "`t", 3
        if ($fields.Count -ne 3) {
            Note "malformed asset line skipped: $line"
            continue
        }
        $component, $kind, $path = $fields
        if ($components -cnotcontains $component) {
            Note "asset of a component that was not chosen skipped: $line"
            continue
        }
        if ($path -notmatch '^[A-Za-z]:[\\/]') {
            Note "skipped ${path}: not an absolute path"
            continue
        }
        switch -CaseSensitive ($kind) {
            { $_ -in 'file', 'dir' } {
                if (Test-Path -LiteralPath $path) { Save-Asset $component $path }
                else { Note "skipped ${path}: it does not exist" }
            }
            'glob' {
                if ($path.Contains('*')) {
                    $matched = @(Get-GlobMatches $path)
                    if ($matched.Count -eq 0) { Note "skipped ${path}: nothing matches it" }
                    foreach ($one in $matched) { Save-Asset $component $one }
                } elseif (Test-Path -LiteralPath $path) {
                    Save-Asset $component $path
                } else {
                    Note "skipped ${path}: it does not exist"
                }
            }
            default { Note "asset of unknown kind '$kind' skipped: $path" }
        }
    }
    if ($saved.Count -eq 0) { Fail 'nothing to back up: none of the listed paths exists' }

    $manifest = New-Object System.Text.StringBuilder
    [void]$manifest.Append("SCHEMA`ttessoran-backup`t1`n")
    foreach ($component in $components) {
        if ($saved.Contains($component)) { [void]$manifest.Append("COMPONENT`t$component`n") }
    }
    foreach ($assetLine in $assetLines) { [void]$manifest.Append("$assetLine`n") }
    # Tells a reader that the manifest is complete, so that it need not read the rest of the archive.
    [void]$manifest.Append("SCHEMA`tend`n")
    [System.IO.File]::WriteAllText((Join-Path $work "$name\manifest.tsv"), $manifest.ToString(), $Utf8)

    # The manifest is the first member, so a reader finds it without unpacking the data.
    $tarArgs = @('-czf', $partial, '-C', $work, "$name/manifest.tsv") + $members.ToArray()
    & $tar @tarArgs
    if ($LASTEXITCODE -ne 0) { Fail "tar.exe could not write the archive (exit code $LASTEXITCODE)" }
    Move-Item -LiteralPath $partial -Destination $archive
    $finished = $true
} finally {
    if (-not $finished -and (Test-Path -LiteralPath $partial)) {
        Remove-Item -LiteralPath $partial -Force -ErrorAction SilentlyContinue
    }
    Remove-WorkFolder $work $links.ToArray()
}

Say ('Saved: ' + ($saved -join ' '))
Say "BACKUP_FILE=`"$archive`""
