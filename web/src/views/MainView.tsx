import type { Me } from "../bridge/records";
import type { ErrorRecord } from "../errors";
import { translate } from "../i18n/language";
import { ErrorLine } from "./ErrorLine";

// The signed-in body: the profile and the way out. The full dashboard grows here.
export function MainView({ me, busy, error, onSignOut }: { me: Me; busy: boolean; error: ErrorRecord | null; onSignOut: () => void }) {
  return (
    <section class="main-view">
      <h1 class="main-title">{translate("Mi cuenta")}</h1>
      <p class="main-account">{me.email}</p>
      <ErrorLine error={error} />
      <button type="button" class="primary-button main-signout" disabled={busy} onClick={onSignOut}>
        <span>{busy ? translate("Cerrando sesión…") : translate("Cerrar sesión")}</span>
      </button>
    </section>
  );
}
