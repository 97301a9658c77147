// CObject and the run-time class records.
#include "kxkernel/afx/object.h"

// Answers run-time type questions through static class records linked to their base records, with
// CObject's record, which has no base, ending each chain.
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF,
                                             nullptr, nullptr};

CObject::~CObject() = default;

CRuntimeClass* CObject::GetThisClass() { return const_cast<CRuntimeClass*>(&classCObject); }

CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
  return GetRuntimeClass()->IsDerivedFrom(cls);
}

CObject* CRuntimeClass::CreateObject() const {
  // A class without a creation function yields null instead of an object.
  return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  if (!base) return FALSE;
  // Records are compared by address, not by name, and the walk starts at this class, so a class
  // counts as derived from itself.
  for (const CRuntimeClass* cls = this; cls; cls = cls->GetBaseClass())
    if (cls == base) return TRUE;
  return FALSE;
}
