#pragma once
// The body of the task "Main".
void MainTask(void* param);
// The event loop's hook after each event (empty).
void Main_AfterEvent(void);
