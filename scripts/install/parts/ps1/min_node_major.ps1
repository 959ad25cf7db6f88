# The oldest Node.js major version the runtime accepts.
$MinNodeMajor = 20
if ($env:TESSORAN_MIN_NODE_MAJOR -match '^[0-9]+$') { $MinNodeMajor = [int]$env:TESSORAN_MIN_NODE_MAJOR }
