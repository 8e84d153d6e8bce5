import { translate } from "../i18n/language";
import { ArrowRightIcon, WifiOffIcon } from "../ui/icons";
import "./LoadingAndOffline.css";

export function OfflineView({ busy, onRetry, onBack }: { busy: boolean; onRetry: () => void; onBack: () => void }) {
  return (
    <section class="offline-state">
      <WifiOffIcon size={42} stroke={1} class="offline-icon" />
      <h1>{translate("Sin conexión")}</h1>
      <p class="offline-text">
        {translate("No pudimos conectar con L2 Marlin.")}
        <br />
        {translate("Revisa tu conexión y vuelve a intentarlo.")}
      </p>
      <button type="button" class="primary-button offline-retry" disabled={busy} onClick={onRetry}>
        <span>{busy ? translate("Conectando…") : translate("Reintentar")}</span>
        <ArrowRightIcon size={18} />
      </button>
      <button type="button" class="link-button" disabled={busy} onClick={onBack}>
        {translate("Volver al inicio")}
      </button>
    </section>
  );
}
