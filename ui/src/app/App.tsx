import { Suspense, lazy, useEffect, useState } from "react";
import { use_store } from "../common/store";
import { DeleteDialog } from "../instances/DeleteDialog";
import { InstancesView } from "../instances/InstancesView";
import { ReinstallDialog } from "../instances/ReinstallDialog";
import { app_state } from "./app-state";
import { Notices } from "./Notices";
import { TopBar } from "./TopBar";

// Only the frame and the list come with the first paint; every other area loads when first shown.
const InstanceWorkspace = lazy(() => import("../workspace/InstanceWorkspace"));
const AddInstanceWizard = lazy(() => import("../wizard/AddInstanceWizard"));
const SkillsHubView = lazy(() => import("../hub/SkillsHubView"));
const AboutView = lazy(() => import("./AboutView"));

function MainArea() {
  const { view, openInstance } = use_store(app_state);
  if (view === "logs") return <SkillsHubView />;
  if (view === "about") return <AboutView />;
  return openInstance ? <InstanceWorkspace card={openInstance} /> : <InstancesView />;
}

/** The one root of the interface: the top bar, one view, and what is drawn over the page. */
export function App() {
  const { view, wizardOpen, cardToDelete, uninstalled } = use_store(app_state);
  const [ready, setReady] = useState(false);
  // The list is drawn by the time this runs: that is the ready signal the window waits for.
  useEffect(() => setReady(true), []);
  return (
    <div id="app-root" className={`app view-${view}`} data-ready={ready ? "true" : "false"}>
      <TopBar />
      <Notices />
      <main className="main-area">
        <Suspense fallback={<div className="area-loading" aria-busy="true" />}>
          <MainArea />
        </Suspense>
      </main>
      {wizardOpen && (
        <Suspense fallback={null}>
          <AddInstanceWizard />
        </Suspense>
      )}
      {cardToDelete && <DeleteDialog card={cardToDelete} />}
      {uninstalled && <ReinstallDialog target={uninstalled} />}
    </div>
  );
}
