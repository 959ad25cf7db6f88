# The package name goes into a cmd command line: only the characters npm names use.
if ($TessoranNpmPackage -notmatch '^[A-Za-z0-9@][A-Za-z0-9@/._~-]*$') {
    Fail "'$TessoranNpmPackage' is not a valid npm package name."
}
