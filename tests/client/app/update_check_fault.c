/* Preloaded into the client by the start-up tests: the transfer library's perform call faults
 * when it is about to fetch the version-check address (given as text or as a parsed address),
 * as a defect inside the update check would. Every other transfer goes to the real library unchanged. */
#define _GNU_SOURCE
#define CURL_DISABLE_TYPECHECK /* the type-checking macros would hide the definitions */
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <string.h>

static const char kVersionCheckPath[] = "/common/checkVersions.jhtml";
static __thread int t_versionCheck; /* the address last set on this thread is the check's */

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  typedef CURLcode (*SetOpt)(CURL*, CURLoption, ...);
  static SetOpt real;
  if (!real) real = (SetOpt)dlsym(RTLD_NEXT, "curl_easy_setopt");
  va_list arguments;
  va_start(arguments, option);
  /* Every option value (long, pointer, curl_off_t) is one integer-class word on this ABI. */
  void* value = va_arg(arguments, void*);
  va_end(arguments);
  if (option == CURLOPT_URL) {
    t_versionCheck = value && strstr((const char*)value, kVersionCheckPath) != NULL;
  } else if (option == CURLOPT_CURLU) {
    char* url = NULL;
    t_versionCheck = value && curl_url_get((CURLU*)value, CURLUPART_URL, &url, 0) == CURLUE_OK &&
                     strstr(url, kVersionCheckPath) != NULL;
    curl_free(url);
  }
  return real(handle, option, value);
}

CURLcode curl_easy_perform(CURL* handle) {
  typedef CURLcode (*Perform)(CURL*);
  static Perform real;
  if (t_versionCheck) *(volatile int*)0 = 1; /* SIGSEGV on this thread */
  if (!real) real = (Perform)dlsym(RTLD_NEXT, "curl_easy_perform");
  return real(handle);
}
