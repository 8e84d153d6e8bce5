import type { RefObject } from "preact";
import type { Me, Status, WebPage } from "../bridge/records";
import type { ClientController } from "../client/controller";
import type { ClientState } from "../client/rules";
import { formatCoins, maskEmail, serverPill } from "../dashboard/rules";
import type { ErrorRecord } from "../errors";
import { errorText, translate } from "../i18n/language";
import {
  ChatIcon,
  CoinsIcon,
  ExternalIcon,
  GearIcon,
  GlobeIcon,
  GridIcon,
  HouseIcon,
  LogOutIcon,
  UserIcon,
} from "../ui/icons";
import { ActionBar, ProgressPanel } from "./ClientCard";
import { HomeArt } from "./HomeArt";
import { NewsCarousel } from "./NewsCarousel";
import "./Dashboard.css";

export interface DashboardProps {
  me: Me;
  status: Status | null;
  statusLoaded: boolean;
  version: string | null;
  client: ClientController;
  card: ClientState;
  /** The notice's error, and whether it is the card's own (then "Reintentar" may follow). */
  notice: { error: ErrorRecord; fromCard: boolean } | null;
  signingOut: boolean;
  signOutDisabled: boolean;
  settingsButton: RefObject<HTMLButtonElement>;
  onSettings: () => void;
  onSignOut: () => void;
  onLink: (page: WebPage) => void;
  onOpenNews: (slug: string) => void;
}

const LINKS: readonly { page: WebPage; label: "Web" | "Panel" | null; icon: () => preact.ComponentChildren }[] = [
  { page: "discord", label: null, icon: () => <ChatIcon size={18} /> },
  { page: "website", label: "Web", icon: () => <GlobeIcon size={18} /> },
  { page: "panel", label: "Panel", icon: () => <GridIcon size={18} /> },
];

export function Dashboard(p: DashboardProps) {
  const email = maskEmail(p.me.email);
  const pill = serverPill(p.status);
  const maintenance = p.status?.maintenance === true;
  const clientVersion = p.card.progress?.version;
  return (
    <div class="dashboard">
      <aside class="sidebar">
        <section class="account">
          <h2 class="caption">{translate("Mi cuenta")}</h2>
          <p class="account-email" title={email}>
            <UserIcon size={16} />
            <span>{email}</span>
          </p>
          <p class="account-id">
            {"ID: "}
            {p.me.prefix}
          </p>
          <p class="coins-row">
            <CoinsIcon size={16} />
            <span>{translate("Monedas")}</span>
            <span class="coins">{formatCoins(p.me.coins)}</span>
          </p>
        </section>
        <nav class="community" aria-label={translate("Enlaces de la comunidad")}>
          <button type="button" class="side-link current" aria-current="page">
            <HouseIcon size={18} class="home-icon" />
            <span>{translate("Inicio")}</span>
          </button>
          {LINKS.map((link) => (
            <button key={link.page} type="button" class="side-link" onClick={() => p.onLink(link.page)}>
              {link.icon()}
              <span>{link.label ? translate(link.label) : "Discord"}</span>
              <ExternalIcon size={12} class="side-external" />
            </button>
          ))}
        </nav>
        <footer class="sidebar-footer">
          <button type="button" ref={p.settingsButton} class="side-link" onClick={p.onSettings}>
            <GearIcon size={18} />
            <span>{translate("Ajustes")}</span>
          </button>
          <button type="button" class="side-link" disabled={p.signOutDisabled} onClick={p.onSignOut}>
            <LogOutIcon size={18} />
            <span>{p.signingOut ? translate("Cerrando sesión…") : translate("Cerrar sesión")}</span>
          </button>
        </footer>
      </aside>
      <section class="home">
        <HomeArt />
        <header class="hero">
          <div class="hero-titles">
            <h1 class="hero-title">Marlin Interlude</h1>
            <p class="hero-line">
              {"Lineage II "}
              <span aria-hidden="true">·</span>
              {" Interlude"}
            </p>
            <span class="hero-rule" aria-hidden="true" />
          </div>
          {/* In the hero, beside the titles: the news and the card keep their room. */}
          {p.notice && (
            <p class="notice error hero-notice" role="alert">
              {errorText(p.notice.error)}
              {p.notice.fromCard && !p.card.settings && (
                <>
                  {" "}
                  <button type="button" class="link-button" onClick={() => p.client.retryLoad()}>
                    {translate("Reintentar")}
                  </button>
                </>
              )}
            </p>
          )}
          <p class={`server-pill tone-${pill.tone}`}>
            <span class="pill-dot" aria-hidden="true" />
            <span>{translate(pill.label)}</span>
          </p>
        </header>
        <NewsCarousel news={p.status?.news ?? []} loaded={p.statusLoaded} onOpen={p.onOpenNews} />
        {maintenance && (
          <p class="notice warning">
            <strong>{translate("Servidor en mantenimiento")}</strong>{" "}
            {p.status?.message ? p.status.message : translate("Volveremos pronto. Inténtalo más tarde.")}
          </p>
        )}
        <ProgressPanel progress={p.card.progress} />
        <ActionBar client={p.client} state={p.card} maintenance={maintenance} />
        <footer class="home-footer">
          <span>{translate("Versión: {version}", { version: p.version ?? "—" })}</span>
          {clientVersion && (
            <>
              <span class="sep">|</span>
              <span>{translate("Cliente {version}", { version: clientVersion })}</span>
            </>
          )}
          <span class="sep">|</span>
          <span>Marlin Interlude</span>
        </footer>
      </section>
    </div>
  );
}
