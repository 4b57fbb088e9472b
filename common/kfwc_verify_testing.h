#pragma once
// Tests: verify against another key text than the build's (null: the build's again).
void KfwcVerify_SetPublicKeyForTest(const char* pem);
