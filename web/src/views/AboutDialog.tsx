import type { RefObject } from "preact";
import { useEffect, useState } from "preact/hooks";
import { CommandBridge } from "../bridge/command-bridge";
import { translate, translateIfKnown } from "../i18n/language";
import type { UiText } from "../i18n/dictionary";
import { Modal } from "./Modal";

type Licences = { text: string } | { key: UiText };

export function AboutDialog({ version, onClose, returnFocus }: { version: string | null; onClose: () => void; returnFocus: RefObject<HTMLElement> }) {
  const [licences, setLicences] = useState<Licences>({ key: "Cargando licencias…" });

  useEffect(() => {
    let open = true;
    CommandBridge.licenses().then(
      (text) => open && setLicences({ text: typeof text === "string" ? text : "" }),
      () => open && setLicences({ key: "No pudimos cargar las licencias. Revisa THIRD_PARTY_NOTICES.txt incluido en el proyecto." }),
    );
    return () => {
      open = false;
    };
  }, []);

  const content = "key" in licences ? translate(licences.key) : translateIfKnown(licences.text);
  return (
    <Modal title={translate("Acerca de")} onClose={onClose} returnFocus={returnFocus} class="about-dialog">
      <p class="about-name">L2 Marlin Launcher</p>
      <p class="about-version">{translate("Versión {version} · Linux", { version: version ?? "?" })}</p>
      <p class="about-text">{translate("Tus cuentas, personajes y cliente de L2 Marlin en un solo lugar.")}</p>
      <label class="about-label" for="about-licences">
        {translate("Licencias de terceros")}
      </label>
      <textarea id="about-licences" class="about-licences" readOnly value={content} />
    </Modal>
  );
}
