import logoUrl from "../assets/l2-marlin-logo.webp";
import { CommandBridge } from "../bridge/command-bridge";
import { translate } from "../i18n/language";
import { BookIcon, CrossIcon, ExternalIcon, HouseIcon, MinusIcon } from "../ui/icons";
import { LanguageSelect } from "./LanguageSelect";
import "./TitleBar.css";

const NO_DRAG = "button, select, label, option";

export function TitleBar({ onDashboard, onHome, onGuide }: { onDashboard: boolean; onHome: () => void; onGuide: () => void }) {
  const startDrag = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (target?.closest(NO_DRAG)) return;
    CommandBridge.window("drag");
  };

  return (
    <header class="titlebar" onPointerDown={startDrag}>
      <div class="brand">
        <img class="marlin-mark" src={logoUrl} alt="" width={36} height={36} draggable={false} />
        <span class="brand-name">L2 Marlin</span>
      </div>
      <nav class="main-nav" aria-label={translate("Navegación principal")}>
        <button
          type="button"
          class={onDashboard ? "nav-item current" : "nav-item"}
          aria-current={onDashboard ? "page" : undefined}
          onClick={onHome}
        >
          <HouseIcon size={16} />
          <span>{translate("Inicio")}</span>
        </button>
        <button type="button" class="nav-item" onClick={onGuide}>
          <BookIcon size={16} />
          <span>{translate("Guía")}</span>
          <ExternalIcon size={12} class="nav-external" />
        </button>
      </nav>
      <div class="window-actions">
        <LanguageSelect compact />
        <button
          type="button"
          class="window-button"
          aria-label={translate("Minimizar")}
          title={translate("Minimizar")}
          onClick={() => CommandBridge.window("minimize")}
        >
          <MinusIcon size={16} />
        </button>
        <button
          type="button"
          class="window-button window-close"
          aria-label={translate("Cerrar launcher")}
          title={translate("Cerrar launcher")}
          onClick={() => CommandBridge.window("close")}
        >
          <CrossIcon size={16} />
        </button>
      </div>
    </header>
  );
}
