# The oldest Node.js major version the runtime accepts.
TESSORAN_MIN_NODE_MAJOR="${TESSORAN_MIN_NODE_MAJOR:-20}"
