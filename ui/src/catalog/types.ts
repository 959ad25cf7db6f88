// Shapes of the built-in catalogs. Every display text in them is a message
// key, drawn through `translate`.

export type ApiAdapter =
  | "openai-completions"
  | "anthropic-messages"
  | "google-generative-ai"
  | "openai-codex-responses"
  | "ollama-chat";

/** How an option authenticates; "oauth+api-key" is accepted from stored forms. */
export type AuthMode = "api-key" | "token" | "oauth" | "none" | "oauth+api-key";

export interface ModelAuthOption {
  readonly id: string;
  readonly label: string;
  readonly mode: AuthMode;
  readonly envVar?: string;
  readonly placeholder?: string;
  readonly requiresCredential?: boolean;
  readonly defaultBaseUrl?: string;
  readonly hint?: string;
  readonly oauthProviderId?: string;
  readonly oauthMethodId?: "oauth" | "oauth-cn" | "device";
  readonly oauthProfileMode?: "oauth" | "token";
  readonly oauthLoginCommand?: "github-copilot";
  readonly providerIdOverride?: string;
  readonly requiredPluginId?: string;
  readonly remoteAuthFlow?: "ssh-tunnel-browser";
  readonly remoteCallbackPort?: number;
  readonly providerConfigExtras?: { readonly authHeader: true };
}

export interface ProviderModel {
  readonly id: string;
  readonly name: string;
  readonly recommended?: boolean;
}

export interface ModelProviderInfo {
  readonly id: string;
  readonly label: string;
  readonly docsUrl: string;
  readonly apiAdapter: ApiAdapter;
  readonly defaultBaseUrl?: string;
  readonly supportsCustomProviderConfig: boolean;
  readonly requiresProviderConfig: boolean;
  readonly authOptions: readonly ModelAuthOption[];
  readonly defaultAuthOptionId: string;
  readonly models: readonly ProviderModel[];
}

/** Holds when the form's current value of `key` (empty when unset) equals `equals` exactly. */
export interface FieldCondition {
  readonly key: string;
  readonly equals: string;
}

export interface SettingFieldOption {
  readonly value: string;
  readonly label: string;
}

export type SettingFieldType = "text" | "password" | "number" | "select";

export interface SettingField {
  readonly key: string;
  readonly label: string;
  readonly type: SettingFieldType;
  readonly required: boolean;
  readonly placeholder?: string;
  readonly defaultValue?: string;
  readonly options?: readonly SettingFieldOption[];
  readonly visibleWhen?: FieldCondition;
  readonly requiredWhen?: FieldCondition;
}

export interface ToolProviderInfo {
  readonly id: string;
  readonly label: string;
  readonly icon: string;
  readonly docsUrl: string;
  readonly description: string;
  readonly pluginRequired: boolean;
  readonly pluginId?: string;
  readonly minimalFields: readonly SettingField[];
}

export interface ChannelProviderInfo extends ToolProviderInfo {
  readonly pluginInstallSpec?: string;
}

export type SkillCategoryId = "productivity" | "information" | "developer" | "social";

export interface SkillCategoryInfo {
  readonly id: string;
  readonly label: string;
  readonly icon: string;
}

export interface SkillInfo {
  readonly id: string;
  readonly tessoranName: string;
  readonly tessoranSkillKey: string;
  readonly name: string;
  readonly description: string;
  readonly author: string;
  readonly category: SkillCategoryId;
  readonly recommended?: boolean;
}
