import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { AppController, AppState } from "../app/controller";
import type { SelfUpdateController } from "../app/self-update";
import { CommandBridge } from "../bridge/command-bridge";
import type { Me, Status } from "../bridge/records";
import { ClientController } from "../client/controller";
import { isBusy } from "../client/rules";
import { CONFIG_RECOVERED, firstError } from "../dashboard/rules";
import { normalizeError, type ErrorRecord } from "../errors";
import { AboutDialog } from "./AboutDialog";
import { Dashboard } from "./Dashboard";
import { SelfUpdateNotice, useSelfUpdate } from "./SelfUpdateNotice";
import { SettingsDialog } from "./SettingsDialog";

interface Props {
  app: AppController;
  state: AppState;
  me: Me;
  status: Status | null;
  selfUpdate: SelfUpdateController;
}

/** The signed-in page: the dashboard, framed by the launcher update notice and the dialogs. */
export function MainView({ app, state, me, status, selfUpdate }: Props) {
  const client = useMemo(() => new ClientController(CommandBridge), []);
  const [card, setCard] = useState(client.state);
  const [closeOnPlayBusy, setCloseOnPlayBusy] = useState(false);
  const [closeOnPlayError, setCloseOnPlayError] = useState<ErrorRecord | null>(null);
  const settingsButton = useRef<HTMLButtonElement>(null);
  const update = useSelfUpdate(selfUpdate);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const stop = client.subscribe(setCard);
    client.start();
    return () => {
      mounted.current = false;
      stop();
      client.stop();
    };
  }, [client]);

  const maintenance = status?.maintenance === true;
  client.setMaintenance(maintenance);

  const cardBusy = isBusy(card);
  const recovered = state.info?.configurationRecovered === true ? CONFIG_RECOVERED : null;
  const progress = card.progress;
  const notice = firstError([
    ["card", card.error],
    ["status", progress?.phase === "error" ? progress.error : null],
    ["closeOnPlay", closeOnPlayError],
    ["shell", state.error],
    ["recovered", recovered],
  ]);
  const dialogError =
    firstError([
      ["card", card.error],
      ["closeOnPlay", closeOnPlayError],
      ["shell", state.error],
      ["recovered", recovered],
    ])?.error ?? null;
  const dialogBusy = state.busy || state.configBusy || closeOnPlayBusy || cardBusy || update.installing;
  const noticeBusy = state.busy || state.configBusy || cardBusy;

  const setCloseOnPlay = async (close: boolean) => {
    if (closeOnPlayBusy) return;
    setCloseOnPlayBusy(true);
    setCloseOnPlayError(null);
    try {
      client.setSettings(await CommandBridge.closeOnPlay(close));
    } catch (failure) {
      if (mounted.current) setCloseOnPlayError(normalizeError(failure));
    } finally {
      if (mounted.current) setCloseOnPlayBusy(false);
    }
  };

  const openNews = (slug: string) => {
    CommandBridge.openNews(slug).catch((failure) => app.linkFailed(failure));
  };

  const closeDialog = () => app.setModal(null);

  return (
    <>
      <Dashboard
        me={me}
        status={status}
        statusLoaded={state.statusLoaded}
        version={state.info?.version ?? null}
        client={client}
        card={card}
        notice={notice ? { error: notice.error, fromCard: notice.source === "card" } : null}
        signingOut={state.busy}
        signOutDisabled={state.busy || cardBusy}
        settingsButton={settingsButton}
        onSettings={() => app.setModal("settings")}
        onSignOut={() => void app.signOut()}
        onLink={(page) => app.openWeb(page)}
        onOpenNews={openNews}
      />
      <SelfUpdateNotice controller={selfUpdate} busy={noticeBusy} />
      {state.modal === "settings" && (
        <SettingsDialog
          info={state.info}
          card={card}
          error={dialogError}
          notice={state.notice}
          busy={dialogBusy}
          discordBusy={state.discordBusy}
          returnFocus={settingsButton}
          onClose={closeDialog}
          onChooseFolder={() => void client.chooseFolder()}
          onRepair={() => {
            closeDialog();
            void client.repair();
          }}
          onCloseOnPlay={(close) => void setCloseOnPlay(close)}
          onDiscord={(enabled) => void app.setDiscordPresence(enabled)}
          onStartup={(enabled) => void app.setStartWithWindows(enabled)}
          onCheckUpdate={() => void app.checkLauncherUpdate(() => selfUpdate.check())}
          onAbout={() => app.setModal("about")}
          onSignOut={() => void app.signOut()}
        />
      )}
      {state.modal === "about" && (
        <AboutDialog version={state.info?.version ?? null} onClose={closeDialog} returnFocus={settingsButton} />
      )}
    </>
  );
}
