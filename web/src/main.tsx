import "@fontsource/cinzel/latin-500.css";
import "@fontsource/cinzel/latin-600.css";
import "@fontsource/inter/latin-400.css";
import "@fontsource/inter/latin-500.css";
import "@fontsource/inter/latin-600.css";
import "./styles/tokens.css";
import "./styles/base.css";
import "./styles/forms.css";
import { render } from "preact";
import { AppRoot } from "./app/AppRoot";
import { AppController } from "./app/controller";
import { SelfUpdateController } from "./app/self-update";
import { CommandBridge } from "./bridge/command-bridge";

const root = document.getElementById("root");
if (root) render(<AppRoot controller={new AppController(CommandBridge)} selfUpdate={new SelfUpdateController(CommandBridge)} />, root);
