// CObject and run-time class information.
//
// A class declared with DECLARE_DYNAMIC(name) in its body and
// IMPLEMENT_DYNAMIC(name, base) in one source file has a CRuntimeClass record
// (class name, object size, schema 0xFFFF, no dynamic creation) that
// RUNTIME_CLASS(name), name::GetThisClass() and GetRuntimeClass() return.
// IsKindOf/IsDerivedFrom follow the chain of base records. The records are
// constant data: any thread may read them.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

class CObject;

struct KX_API CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;                         // 0xFFFF for classes that are not serialised
  CObject* (*m_pfnCreateObject)();        // null: no dynamic creation
  CRuntimeClass* (*m_pfnGetBaseClass)();  // null for CObject

  // A new object of the class, or null without dynamic creation.
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  CRuntimeClass* GetBaseClass() const { return m_pfnGetBaseClass ? m_pfnGetBaseClass() : nullptr; }
};

class KX_API CObject {
 public:
  virtual ~CObject();
  virtual CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* cls) const;

  static const CRuntimeClass classCObject;
  static CRuntimeClass* GetThisClass();

 protected:
  CObject() = default;

 private:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)             \
 public:                                        \
  static const CRuntimeClass class##class_name; \
  static CRuntimeClass* GetThisClass();         \
  virtual CRuntimeClass* GetRuntimeClass() const;

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, create) \
  CRuntimeClass* class_name::GetThisClass() {                               \
    return const_cast<CRuntimeClass*>(&class_name::class##class_name);      \
  }                                                                         \
  const CRuntimeClass class_name::class##class_name = {                     \
      #class_name, static_cast<int>(sizeof(class_name)), schema, create,    \
      &base_class_name::GetThisClass};                                      \
  CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)
