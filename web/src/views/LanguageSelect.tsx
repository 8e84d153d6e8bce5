import { useState } from "preact/hooks";
import { CommandBridge } from "../bridge/command-bridge";
import type { Language } from "../bridge/records";
import { normalizeError, type ErrorRecord } from "../errors";
import { applyLanguage, currentLanguage, errorText, translate } from "../i18n/language";
import "./LanguageSelect.css";

export function LanguageSelect({ compact }: { compact: boolean }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<ErrorRecord | null>(null);

  const change = async (event: Event) => {
    const select = event.currentTarget as HTMLSelectElement;
    const chosen = select.value === "en" ? "en" : "es";
    // The control keeps showing the language in force until the core agrees.
    select.value = currentLanguage();
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const stored = await CommandBridge.language(chosen);
      applyLanguage(stored === "en" ? "en" : "es");
    } catch (failure) {
      setError(normalizeError(failure));
    } finally {
      setBusy(false);
    }
  };

  const select = (
    <select
      class="language-select"
      value={currentLanguage()}
      disabled={busy}
      aria-busy={busy}
      aria-label={compact ? translate("Idioma del launcher") : undefined}
      id={compact ? undefined : "language-select-full"}
      onChange={change}
    >
      <option value={"es" satisfies Language} lang="es">
        Español
      </option>
      <option value={"en" satisfies Language} lang="en">
        English
      </option>
    </select>
  );

  if (compact) {
    return (
      <div class="language-compact">
        {select}
        {error && (
          <p class="alert language-error-float" role="alert">
            {errorText(error)}
          </p>
        )}
      </div>
    );
  }
  return (
    <div class="language-full">
      <label for="language-select-full">{translate("Idioma")}</label>
      {select}
      {error && (
        <p class="language-error" role="alert">
          {errorText(error)}
        </p>
      )}
    </div>
  );
}
