/*
 * Maps the kernel's mutex calls onto a default pthread mutex. It is not recursive, so a thread
 * must not lock it twice.
 */
#ifndef KSIM_LINUX_MUTEX_H
#define KSIM_LINUX_MUTEX_H

#include <pthread.h>
#include <linux/compiler.h>

struct mutex {
	pthread_mutex_t m;
};

#define mutex_init(l) pthread_mutex_init(&(l)->m, NULL)
#define mutex_lock(l) pthread_mutex_lock(&(l)->m)
#define mutex_unlock(l) pthread_mutex_unlock(&(l)->m)
#define mutex_destroy(l) pthread_mutex_destroy(&(l)->m)

#endif
