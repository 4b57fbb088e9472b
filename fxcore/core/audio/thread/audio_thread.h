#pragma once
// The audio thread: started once at start-up, joined at power-off.

// Creates the audio thread (SCHED_FIFO 80, the body AudioProcess_Thread).
// 0, or -1 when it could not be created.
int AudioThread_Start(void);
// Joins the audio thread that AudioProcess_Stop ended, at most 2 s. 1 when
// joined (or never started), 0 on a time-out.
int AudioThread_Join(void);
// The way out after SIGINT: fades output 1 out, ends the audio loop and
// joins the audio thread (at most 2 s), which closes its streams itself.
// Board lines, codecs and the Bluetooth audio thread stay as they are.
void AudioThread_Close(void);
// After AudioProcess_Stop outside the power-off road: joins the audio thread,
// starts it again (streams and codecs reopened), releases the mute line and
// fades the outputs in. 0, or -1 when the thread could not be joined or started.
int AudioThread_Restart(void);
