/*
 * Fills an AppContext from the embedded file table, deriving the content security policy before
 * the table is moved in.
 */
#include "shell/app_context.hpp"

#include <utility>

namespace studio::shell {

AppContext generate_app_context(EmbeddedAssetTable assets) {
  AppContext context;
  context.content_security_policy = content_security_policy(assets);
  context.assets = std::move(assets);
  return context;
}

}  // namespace studio::shell
