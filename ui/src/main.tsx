import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { start_interface } from "./app/startup";
import "./styles.css";

const root = document.getElementById("root");
if (root) {
  void start_interface().then(() =>
    createRoot(root).render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
}
