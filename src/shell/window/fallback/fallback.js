const bridge = window.__TESSORAN_BRIDGE__;
if (bridge) {
  bridge.shell('app.info').then((info) => {
    document.getElementById('version').textContent = `${info.name} ${info.version}`;
  });
}
