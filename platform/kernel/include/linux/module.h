/* The module's entry points become calls the harness makes. */
#ifndef KSIM_LINUX_MODULE_H
#define KSIM_LINUX_MODULE_H

#include <linux/compiler.h>

/* Turns the module macros into external functions and symbols with fixed names, which the harness
   can reach. Because the names are fixed, two modules cannot be linked into one program. */
#define module_init(fn) \
	int ksim_module_init(void) { return fn(); }
#define module_exit(fn) \
	void ksim_module_exit(void) { fn(); }

#define MODULE_LICENSE(s) \
	const char ksim_module_license[] = s
#define MODULE_DESCRIPTION(s)
#define MODULE_AUTHOR(s)
/* The type becomes part of the symbol: "of" gives ksim_module_of_table. */
#define MODULE_DEVICE_TABLE(type, name) \
	const void *ksim_module_##type##_table = &name

#define THIS_MODULE ((struct module *)0)

#endif
