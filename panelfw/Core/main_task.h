#pragma once
// The body of the task "Main".
void MainTask(void* param);
