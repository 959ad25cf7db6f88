// Outside hosts the catalogs point at, kept in one place.

/** The runtime's documentation site; catalog entries link to pages below it. */
export const RUNTIME_DOCS_ORIGIN = "https://docs.tessoran.ai";

/**
 * The Weixin service hosts. The backend holds the same constants; the login
 * flow recognises QR links by the lite-app host.
 */
export const WEIXIN_SERVICE_DOMAIN = "weixin.qq.com";
export const WEIXIN_LITEAPP_HOST = "liteapp.weixin.qq.com";
export const WEIXIN_OPEN_PLATFORM_HOST = "open.weixin.qq.com";
/** QR links have the form `${WEIXIN_QR_LINK_PREFIX}<code>`. */
export const WEIXIN_QR_LINK_PREFIX = `https://${WEIXIN_LITEAPP_HOST}/q/`;
