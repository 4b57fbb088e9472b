/*
 * Carries negative error codes inside pointers, so one return value can be either an object or an
 * error.
 */
#ifndef KSIM_LINUX_ERR_H
#define KSIM_LINUX_ERR_H

#include <errno.h>
#include <linux/compiler.h>

/* User-space errno.h lacks this code; it lies below MAX_ERRNO, so IS_ERR recognises it too. */
#define EPROBE_DEFER 517
#define MAX_ERRNO 4095

static inline void *ERR_PTR(long error) { return (void *)error; }
static inline long PTR_ERR(const void *ptr) { return (long)ptr; }
static inline bool IS_ERR(const void *ptr)
{
	/* The top 4095 addresses are errors: -22 lands 21 below the highest address and counts, while
	   null does not. */
	return (unsigned long)ptr >= (unsigned long)-MAX_ERRNO;
}

#endif
