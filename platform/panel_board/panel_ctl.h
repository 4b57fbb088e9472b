#pragma once
// The board's control socket run/panelfw.ctl: a line in, the answer line out.
int PanelCtl_Start(void);
void PanelCtl_Stop(void);
