/* High-resolution timers on the harness's virtual clock. */
#ifndef KSIM_LINUX_HRTIMER_H
#define KSIM_LINUX_HRTIMER_H

#include <time.h>
#include <linux/ktime.h>

/* Declares the kernel's high-resolution timer calls. A timer is initialised with its clock and
   mode, given a function, then started; what the function returns decides whether it is armed
   again. */
KSIM_BEGIN

enum hrtimer_mode { HRTIMER_MODE_ABS = 0, HRTIMER_MODE_REL = 1 };
enum hrtimer_restart { HRTIMER_NORESTART, HRTIMER_RESTART };

struct hrtimer {
	/* Before returning HRTIMER_RESTART, the function normally moves the expiry on with
	   hrtimer_forward_now, or the timer would be due again at once. */
	enum hrtimer_restart (*function)(struct hrtimer *timer);
	/* harness bookkeeping */
	ktime_t ksim_expires;
	int ksim_clock;
	int ksim_mode;
	int ksim_index;
};

void hrtimer_init(struct hrtimer *timer, clockid_t clock, enum hrtimer_mode mode);
void hrtimer_start(struct hrtimer *timer, ktime_t tim, enum hrtimer_mode mode);
/* In the kernel this waits for a running callback, so it must not be called from that callback. */
int hrtimer_cancel(struct hrtimer *timer);
bool hrtimer_active(const struct hrtimer *timer);
u64 hrtimer_forward_now(struct hrtimer *timer, ktime_t interval);

KSIM_END

#endif
