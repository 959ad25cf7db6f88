// What the Models tab shows of the record's configured providers.

import { ModelProviderCatalog } from "../catalog/model-providers";
import type { InstanceModels } from "../store/records";
import { current_primary, model_reference, reference_belongs } from "./model-form";

export interface ModelTag {
  modelId: string;
  name: string;
  reference: string;
  isDefault: boolean;
  chosen: boolean;
}

export interface ModelProviderCard {
  providerId: string;
  /** A catalog key (translated when drawn) or the id's words capitalised. */
  label: string;
  docsUrl: string | null;
  active: boolean;
  baseUrl: string;
  tags: ModelTag[];
}

const catalog = new Map(ModelProviderCatalog.providers.map((provider) => [provider.id, provider]));

/** "my_own-provider" → "My Own Provider". */
export function title_case_id(id: string): string {
  return id
    .split(/[-_]/)
    .filter((word) => word !== "")
    .map((word) => word[0]!.toUpperCase() + word.slice(1))
    .join(" ");
}

export function model_provider_cards(
  models: InstanceModels | undefined,
  pendingDefault: string,
  modelNames: Readonly<Record<string, string>>,
  translate: (text: string) => string,
): ModelProviderCard[] {
  const primary = current_primary(models);
  const cards = (models?.cachedProviders ?? []).map((entry) => {
    const provider = catalog.get(entry.providerId);
    const tags = (entry.selectedModelIds ?? []).map((modelId) => {
      const reference = model_reference(entry.providerId, modelId, primary);
      const isDefault = reference === primary;
      return {
        modelId,
        reference,
        name: modelNames[reference.toLowerCase()] ?? provider?.models.find((model) => model.id === modelId)?.name ?? modelId,
        isDefault,
        chosen: !isDefault && model_reference(entry.providerId, modelId, pendingDefault) === pendingDefault,
      };
    });
    return {
      providerId: entry.providerId,
      label: provider ? provider.label : title_case_id(entry.providerId),
      docsUrl: provider?.docsUrl || null,
      active: primary !== "" && reference_belongs(primary, entry.providerId),
      baseUrl: entry.baseUrl ?? "",
      tags,
    };
  });
  return cards.sort((a, b) => translate(a.label).localeCompare(translate(b.label)));
}
