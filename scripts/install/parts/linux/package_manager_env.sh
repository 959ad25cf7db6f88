# apt-get and dpkg never ask.
export DEBIAN_FRONTEND=noninteractive
