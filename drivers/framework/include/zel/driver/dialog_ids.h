/* Resource and control ids of the configuration dialogs (also read by the
   resource compiler: plain defines only). */
#ifndef ZEL_DRIVER_DIALOG_IDS_H
#define ZEL_DRIVER_DIALOG_IDS_H

#define IDD_ZEL_CONFIG 900
#define IDC_ZEL_EMPTY_LIST 901   /* command: empty the connection list */
#define IDC_ZEL_FILL_LIST 902    /* command: fill it */
#define IDC_ZEL_AUTO 903
#define IDC_ZEL_MANUAL 904
#define IDC_ZEL_CONNECTIONS 905
#define IDC_ZEL_NO_STATUS 906
#define IDC_ZEL_STATUS 907
#define IDC_ZEL_INFO 908
#define IDC_ZEL_PORTS 910
#define IDD_ZEL_PORTS 911
#define IDC_ZEL_EXTRA_PORT 912
#define IDC_ZEL_PORT_LIST 913
#define IDC_ZEL_FIRMNESS 1020
#define IDC_ZEL_FIRMNESS_SPIN 1021

/* What dialog 911 ends with. */
#define ZEL_PORTS_OK 1
#define ZEL_PORTS_CANCEL 2
#define ZEL_PORTS_NOT_SAVED 3    /* confirmed, but "Serial Ports" could not be written */

#endif
