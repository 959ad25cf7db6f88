#include "install/prepare_runtime.hpp"

namespace studio::install {

// Stand-in until the configuration normalisation lands: the file is left as it is.
Result<void> normalize_remote_config(const records::RemoteTessoranConnectionRequest&,
                                     const exec::SshHostContext&) {
  return {};
}

records::RemoteTessoranConnectionRequest clone_prepare_runtime_request(
    const records::StartRemoteInstallRequest& request) {
  return request.connection();
}

}  // namespace studio::install
