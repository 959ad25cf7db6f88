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

/** The skill registry's site; the hub links to its pages. */
export const MOSSKET_SITE_ORIGIN = "https://mossket.ai";

/** The registry's skills, most downloaded first. */
export const MOSSKET_SKILLS_BY_DOWNLOADS_URL = `${MOSSKET_SITE_ORIGIN}/skills?sort=downloads`;

/** The registry page of one skill; the slug is one path segment, whatever it holds. */
export function mossket_skill_url(slug: string): string {
  return `${MOSSKET_SITE_ORIGIN}/skills/${encodeURIComponent(slug)}`;
}
