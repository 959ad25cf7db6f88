#@include ps1/check_npm_package.ps1
# So does the version or tag.
if ($TessoranNpmVersion -notmatch '^[A-Za-z0-9._~^+-]*$') {
    Fail "'$TessoranNpmVersion' is not a valid npm version or tag."
}
$spec = $TessoranNpmPackage
if ($TessoranNpmVersion) { $spec = "$TessoranNpmPackage@$TessoranNpmVersion" }
