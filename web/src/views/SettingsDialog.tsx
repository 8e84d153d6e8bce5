import type { RefObject } from "preact";
import type { LauncherInfo, UpdateStatus } from "../bridge/records";
import type { ClientState } from "../client/rules";
import type { ErrorRecord } from "../errors";
import { translate, translateIfKnown } from "../i18n/language";
import { ErrorLine } from "./ErrorLine";
import { LanguageSelect } from "./LanguageSelect";
import { Modal } from "./Modal";
import "./SettingsDialog.css";

export interface SettingsProps {
  info: LauncherInfo | null;
  card: ClientState;
  /** The first present of the card's, the close-on-play and the shell's error, then the recovered configuration. */
  error: ErrorRecord | null;
  notice: string | null;
  busy: boolean;
  discordBusy: boolean;
  returnFocus: RefObject<HTMLElement>;
  onClose: () => void;
  onChooseFolder: () => void;
  onRepair: () => void;
  onCloseOnPlay: (close: boolean) => void;
  onDiscord: (enabled: boolean) => void;
  onStartup: (enabled: boolean) => void;
  onCheckUpdate: () => void;
  onAbout: () => void;
  onSignOut: () => void;
}

function diagnosticsText(progress: UpdateStatus | null): string {
  const diagnostics = progress?.diagnostics;
  return diagnostics === undefined || diagnostics === null ? "—" : JSON.stringify(diagnostics, null, 2);
}

export function SettingsDialog(p: SettingsProps) {
  const settings = p.card.settings;
  const folder = settings?.gameFolder;
  const folderLocked = p.busy || !settings;
  const checkbox = (id: string, label: string, checked: boolean, disabled: boolean, change: (value: boolean) => void) => (
    <label class="check-row settings-check" for={id}>
      <input id={id} type="checkbox" checked={checked} disabled={disabled} onChange={(e) => change(e.currentTarget.checked)} />
      <span>{label}</span>
    </label>
  );
  return (
    <Modal
      title={translate("Ajustes")}
      onClose={p.onClose}
      returnFocus={p.returnFocus}
      class="settings-dialog"
      footer={
        <div class="settings-footer">
          <button type="button" class="link-button" onClick={p.onAbout}>
            {translate("Acerca de")}
          </button>
          <button type="button" class="secondary-button" disabled={p.busy} onClick={p.onSignOut}>
            {p.busy ? translate("Espera un momento…") : translate("Cerrar sesión")}
          </button>
        </div>
      }
    >
      <ErrorLine error={p.error} />
      {p.notice && (
        <p class="settings-notice" role="status">
          {translateIfKnown(p.notice)}
        </p>
      )}
      <div class="settings-columns">
        <section class="settings-group settings-folder">
          <h3 class="settings-heading">{translate("Carpeta de Marlin Interlude")}</h3>
          <p class="settings-path">{folder ? folder : translate("Todavía no elegiste una carpeta.")}</p>
          <p class="settings-hint">{translate("Elige una carpeta independiente; puedes usar una vacía para descargar el cliente.")}</p>
          <div class="settings-buttons">
            <button type="button" class="secondary-button" disabled={folderLocked} onClick={p.onChooseFolder}>
              {translate("Cambiar")}
            </button>
            <button type="button" class="secondary-button" disabled={folderLocked} onClick={p.onRepair}>
              {translate("Reparar cliente")}
            </button>
          </div>
        </section>
        <section class="settings-group settings-preferences">
          <LanguageSelect compact={false} />
          <p class="settings-hint">{translate("El idioma se guarda en este equipo.")}</p>
          {checkbox("settings-close-on-play", translate("Cerrar el launcher al iniciar el juego"), settings?.closeOnPlay === true, folderLocked, p.onCloseOnPlay)}
          <p class="settings-hint">{translate("Si no, seguirá disponible en la bandeja del sistema o minimizado.")}</p>
          {checkbox("settings-discord", "Discord Rich Presence", p.info ? p.info.discordRichPresence : true, p.discordBusy || !p.info, p.onDiscord)}
          <p class="settings-hint">{translate("Muestra tu actividad mientras el launcher siga abierto, incluso en la bandeja.")}</p>
          {checkbox("settings-startup", translate("Iniciar con la sesión del escritorio"), p.info?.startWithWindows === true, p.busy || !p.info, p.onStartup)}
        </section>
        <section class="settings-group settings-launcher">
          <h3 class="settings-heading">{translate("Versión del launcher")}</h3>
          <div class="settings-version">
            <span>{p.info ? p.info.version : translate("Consultando…")}</span>
            <button type="button" class="secondary-button" disabled={p.busy} onClick={p.onCheckUpdate}>
              {translate("Buscar actualizaciones")}
            </button>
          </div>
        </section>
      </div>
      <details class="settings-diagnostics">
        <summary>{translate("Diagnóstico de la última operación")}</summary>
        <pre>{diagnosticsText(p.card.progress)}</pre>
      </details>
    </Modal>
  );
}
