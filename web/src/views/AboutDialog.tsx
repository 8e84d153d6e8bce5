import type { RefObject } from "preact";
import { useEffect, useMemo, useState } from "preact/hooks";
import { CommandBridge } from "../bridge/command-bridge";
import { translate, translateIfKnown } from "../i18n/language";
import type { UiText } from "../i18n/dictionary";
import { BATCH, FIRST_SCREEN, licencePieces, piecesCovering } from "./licence-pieces";
import { Modal } from "./Modal";
import "./AboutDialog.css";

type Licences = { text: string } | { key: UiText };

/**
 * The read-only licence box. It draws the first screenful with the dialog
 * and adds the rest a batch per frame; pieces out of sight are not laid out
 * (content-visibility), so scrolling stays smooth.
 */
function LicenceText({ text }: { text: string }) {
  const pieces = useMemo(() => licencePieces(text), [text]);
  const [shown, setShown] = useState(() => piecesCovering(pieces, 0, FIRST_SCREEN));

  useEffect(() => {
    if (shown >= pieces.length) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // After the frame that shows what is there, not before it.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setShown((count) => piecesCovering(pieces, count, BATCH)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [pieces, shown]);

  return (
    <div
      id="about-licences"
      class="about-licences"
      role="textbox"
      aria-readonly="true"
      aria-multiline="true"
      aria-labelledby="about-licences-label"
      aria-busy={shown < pieces.length}
      tabIndex={0}
    >
      {pieces.slice(0, shown).map((piece, index) => (
        <pre key={index} class="about-licence-piece">
          {piece}
        </pre>
      ))}
    </div>
  );
}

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
      <p class="about-label" id="about-licences-label">
        {translate("Licencias de terceros")}
      </p>
      <LicenceText key={"key" in licences ? licences.key : "text"} text={content} />
    </Modal>
  );
}
