# Puts chosen parts of a backup archive back where they came from, with Windows' tar.exe.
#
# Usage: restore_tessoran.ps1 <archive>
# Environment:
#   TESSORAN_BACKUP_COMPONENTS_FILE  the chosen components, one word per line
#   TESSORAN_BACKUP_ASSETS_FILE      one line per thing to restore: component, kind ("file" or
#                                    "dir"), original path and path in the archive, separated by
#                                    tabs, as the archive's manifest.tsv lists them
#
# Every line is checked before anything is touched: an original path must be absolute and must not
# be a drive's root, the profile folder itself or hold "..", and a path in the archive must be
# relative without "..". The named members are unpacked into a private folder, then copied back:
# a file replaces the file at its original path, a folder is merged into the folder there (files
# of the archive replace theirs, nothing the archive lacks is deleted).
#@include ps1/common.ps1

$archive = if ($args.Count -gt 0) { [string]$args[0] } else { '' }
if (-not $archive) { Fail 'usage: restore_tessoran.ps1 <archive>' }
if (-not (Test-Path -LiteralPath $archive -PathType Leaf)) { Fail "backup archive not found: $archive" }
$componentsFile = Get-SupportFile 'TESSORAN_BACKUP_COMPONENTS_FILE'
$assetsFile = Get-SupportFile 'TESSORAN_BACKUP_ASSETS_FILE'
$components = Read-Components $componentsFile
$tar = Find-Tar
$profileFolder = ([string]$env:USERPROFILE -replace '\\', '/').TrimEnd('/')

function Test-Target([string]$Path) {
    $target = ($Path -replace '\\', '/').TrimEnd('/')
    if ($target -notmatch '^[A-Za-z]:/') { Fail "refusing to restore to a relative path: $Path" }
    if ($target -match '^[A-Za-z]:$') { Fail "refusing to restore over a drive's root: $Path" }
    if (('/' + $target + '/') -like '*/../*') { Fail "refusing to restore to a path holding '..': $Path" }
    if ($profileFolder -and ($target -ieq $profileFolder)) { Fail "refusing to restore over the profile folder itself: $Path" }
}

function Test-Member([string]$Member) {
    if (-not $Member) { Fail 'refusing an empty path in the archive' }
    if ($Member -match '^([\\/]|[A-Za-z]:)') { Fail "refusing an absolute path in the archive: $Member" }
    if ($Member.StartsWith('-')) { Fail "refusing a path in the archive that begins with '-': $Member" }
    if (('/' + ($Member -replace '\\', '/') + '/') -like '*/../*') { Fail "refusing a path in the archive holding '..': $Member" }
}

# Every line is read and checked first; nothing is unpacked while one of them is refused.
$rows = New-Object System.Collections.Generic.List[object]
$members = New-Object System.Collections.Generic.List[string]
foreach ($line in (Read-SupportLines $assetsFile)) {
    $fields = $line -split "`t"
    if ($fields.Count -ne 4) { Fail "malformed asset line: $line" }
    $component, $kind, $original, $member = $fields
    if ($KnownComponents -cnotcontains $component) { Fail "unknown component '$component' in: $line" }
    if ($components -cnotcontains $component) {
        Note "asset of a component that was not chosen skipped: $line"
        continue
    }
    if ($kind -cne 'file' -and $kind -cne 'dir') { Fail "unknown kind '$kind' in: $line" }
    Test-Target $original
    Test-Member $member
    $rows.Add([pscustomobject]@{ Component = $component; Kind = $kind; Original = $original; Member = $member })
    if (-not $members.Contains($member)) { $members.Add($member) }
}
if ($rows.Count -eq 0) { Fail 'nothing to restore: the assets file lists nothing of the chosen components' }

$work = New-WorkFolder 'restore'
try {
    $tarArgs = @('-xzf', $archive, '-C', $work, '--') + $members.ToArray()
    & $tar @tarArgs
    if ($LASTEXITCODE -ne 0) { Fail "cannot unpack $archive (tar.exe exit code $LASTEXITCODE)" }

    foreach ($row in $rows) {
        $source = Join-Path $work ($row.Member -replace '/', '\')
        $original = $row.Original -replace '/', '\'
        if ($row.Kind -ceq 'dir') {
            if (-not (Test-Path -LiteralPath $source -PathType Container)) { Fail "the archive holds no folder $($row.Member)" }
            if ((Test-Path -LiteralPath $original) -and -not (Test-Path -LiteralPath $original -PathType Container)) {
                Fail "cannot merge a folder into ${original}: it is not a folder"
            }
            New-Item -ItemType Directory -Force -Path $original | Out-Null
            # Merges: files are added or replaced, nothing at the target is deleted.
            & robocopy.exe $source $original /E /COPY:DAT /R:0 /W:0 /NFL /NDL /NJH /NJS /NP | Out-Null
            if ($LASTEXITCODE -ge 8) { Fail "cannot copy $($row.Member) to $original (robocopy exit code $LASTEXITCODE)" }
        } else {
            if (-not (Test-Path -LiteralPath $source -PathType Leaf)) { Fail "the archive holds no file $($row.Member)" }
            if (Test-Path -LiteralPath $original -PathType Container) { Fail "cannot replace $original with a file: it is a folder" }
            $parent = Split-Path -Parent $original
            New-Item -ItemType Directory -Force -Path $parent | Out-Null
            # The new file appears whole under its name: a reader never sees half of it.
            $incoming = Join-Path $parent (".tessoran-restore-$PID." + (Split-Path -Leaf $original))
            Copy-Item -LiteralPath $source -Destination $incoming -Force
            Move-Item -LiteralPath $incoming -Destination $original -Force
        }
        Say "Restored $($row.Component) $($row.Original)"
    }
} finally {
    Remove-WorkFolder $work
}
Say "Restored $($rows.Count) item(s) from $archive"
