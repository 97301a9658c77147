// MFC's containers: CArray<TYPE, ARG_TYPE>, CStringArray, CUIntArray and
// CStringList. Element access by index (GetAt, SetAt, ElementAt, operator[])
// with an index outside 0..GetSize()-1 raises CInvalidArgException, as MFC
// does. Not thread-safe.
#pragma once

#include <algorithm>
#include <list>
#include <vector>

#include "kxkernel/afx/cstring.h"
#include "kxkernel/afx/exceptions.h"
#include "kxkernel/win32/types.h"

// Wraps std::vector and std::list behind signed indexes and opaque positions. In the array,
// indexed access goes through one range check before a signed index becomes a size_t, while the
// calls that resize, insert or remove test their own arguments first. The list hands out a node's
// address as a position and, when a position comes back, searches its nodes for that address
// before using it. Walks therefore start from a head, tail or found position and let the list
// advance it. References and raw pointers into an array hold only until its storage changes.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
 public:
  CArray() = default;
  virtual ~CArray() = default;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  BOOL IsEmpty() const { return m_data.empty(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  // grow_by is accepted for compatibility; storage grows geometrically.
  void SetSize(INT_PTR new_size, INT_PTR grow_by = -1) {
    // Tested before the cast, since -1 as a size_t would ask for an enormous vector. Growing adds
    // value-initialized elements; shrinking drops the tail.
    if (new_size < 0) AfxThrowInvalidArgException();
    m_data.resize(static_cast<size_t>(new_size));
  }
  void FreeExtra() { m_data.shrink_to_fit(); }
  void RemoveAll() { m_data.clear(); }

  const TYPE& GetAt(INT_PTR index) const { return m_data[Checked(index)]; }
  TYPE& ElementAt(INT_PTR index) { return m_data[Checked(index)]; }
  void SetAt(INT_PTR index, ARG_TYPE element) { m_data[Checked(index)] = element; }
  const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
  TYPE& operator[](INT_PTR index) { return ElementAt(index); }
  const TYPE* GetData() const { return m_data.data(); }
  TYPE* GetData() { return m_data.data(); }

  INT_PTR Add(ARG_TYPE element) {
    m_data.push_back(element);
    return GetSize() - 1;
  }
  INT_PTR Append(const CArray& other) {
    INT_PTR first = GetSize();
    m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end());
    return first;
  }
  void Copy(const CArray& other) {
    if (this != &other) m_data = other.m_data;
  }
  void SetAtGrow(INT_PTR index, ARG_TYPE element) {
    if (index < 0) AfxThrowInvalidArgException();
    // With 2 elements and index 5 the array grows to 6, and slots 2 to 4 hold value-initialized
    // elements.
    if (index >= GetSize()) m_data.resize(static_cast<size_t>(index) + 1);
    m_data[static_cast<size_t>(index)] = element;
  }
  void InsertAt(INT_PTR index, ARG_TYPE element, INT_PTR count = 1) {
    if (index < 0 || count < 0) AfxThrowInvalidArgException();
    // An index past the end pads first: 2 elements and index 5 give 5 elements, then the copies
    // start at 5. Even a count of 0 pads.
    if (index > GetSize()) m_data.resize(static_cast<size_t>(index));
    m_data.insert(m_data.begin() + index, static_cast<size_t>(count), element);
  }
  void RemoveAt(INT_PTR index, INT_PTR count = 1) {
    // A range that ends exactly at the size is allowed, so index 3 with count 0 is a no-op on 3
    // elements.
    if (index < 0 || count < 0 || index + count > GetSize()) AfxThrowInvalidArgException();
    m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
  }

 private:
  size_t Checked(INT_PTR index) const {
    if (index < 0 || index >= GetSize()) AfxThrowInvalidArgException();
    return static_cast<size_t>(index);
  }
  std::vector<TYPE> m_data;
};

class CStringArray : public CArray<CString, const wchar_t*> {
 public:
  // The base takes a wide pointer, so the stored copy ends at the first zero character.
  INT_PTR Add(const CString& text) { return CArray<CString, const wchar_t*>::Add(text.GetString()); }
  INT_PTR Add(const wchar_t* text) { return CArray<CString, const wchar_t*>::Add(text); }
};

class CUIntArray : public CArray<UINT, UINT> {};
class CDWordArray : public CArray<DWORD, DWORD> {};

// An opaque position in a CStringList; null past the end.
struct __POSITION {};
typedef __POSITION* POSITION;

class CStringList {
 public:
  explicit CStringList(INT_PTR block_size = 10) : m_nBlockSize(block_size) {}
  INT_PTR GetCount() const { return static_cast<INT_PTR>(m_items.size()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return m_items.empty(); }
  INT_PTR GetBlockSize() const { return m_nBlockSize; }

  POSITION AddTail(const CString& text) {
    m_items.push_back(text);
    return ToPos(std::prev(m_items.end()));
  }
  POSITION AddHead(const CString& text) {
    m_items.push_front(text);
    return ToPos(m_items.begin());
  }
  void RemoveAll() { m_items.clear(); }
  // Head and tail access raise CInvalidArgException on an empty list.
  const CString& GetHead() const {
    if (m_items.empty()) AfxThrowInvalidArgException();
    return m_items.front();
  }
  const CString& GetTail() const {
    if (m_items.empty()) AfxThrowInvalidArgException();
    return m_items.back();
  }
  CString RemoveHead() {
    // Copied before the pop, which destroys the node the reference points into. GetHead raises on
    // an empty list before anything changes.
    CString head = GetHead();
    m_items.pop_front();
    return head;
  }
  CString RemoveTail() {
    CString tail = GetTail();
    m_items.pop_back();
    return tail;
  }
  POSITION GetHeadPosition() const {
    return m_items.empty() ? nullptr : ToPos(const_cast<List&>(m_items).begin());
  }
  POSITION GetTailPosition() const {
    return m_items.empty() ? nullptr : ToPos(std::prev(const_cast<List&>(m_items).end()));
  }
  // Returns the element at pos and moves pos to the next one (null after the last).
  CString& GetNext(POSITION& pos) {
    auto it = FromPos(pos);
    CString& value = *it;
    ++it;
    pos = it == m_items.end() ? nullptr : ToPos(it);
    return value;
  }
  const CString& GetNext(POSITION& pos) const { return const_cast<CStringList*>(this)->GetNext(pos); }
  CString& GetPrev(POSITION& pos) {
    auto it = FromPos(pos);
    CString& value = *it;
    pos = it == m_items.begin() ? nullptr : ToPos(std::prev(it));
    return value;
  }
  CString& GetAt(POSITION pos) { return *FromPos(pos); }
  const CString& GetAt(POSITION pos) const { return *const_cast<CStringList*>(this)->FromPos(pos); }
  POSITION FindIndex(INT_PTR index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    auto it = const_cast<List&>(m_items).begin();
    std::advance(it, index);
    return ToPos(it);
  }
  // The search starts behind `after`, so passing the last result back finds duplicates: in a, b, a
  // the second search for a returns the third node.
  POSITION Find(const wchar_t* text, POSITION after = nullptr) const {
    auto it = after ? std::next(const_cast<CStringList*>(this)->FromPos(after))
                    : const_cast<List&>(m_items).begin();
    for (; it != m_items.end(); ++it)
      if (*it == text) return ToPos(it);
    return nullptr;
  }
  // Only this node's position dies, so a walk that removes items must step past the node with
  // GetNext first.
  void RemoveAt(POSITION pos) { m_items.erase(FromPos(pos)); }

 private:
  typedef std::list<CString> List;
  // A POSITION is the address of the list node's element; std::list nodes are stable.
  static POSITION ToPos(List::iterator it) { return reinterpret_cast<POSITION>(&*it); }
  List::iterator FromPos(POSITION pos) {
    if (!pos) AfxThrowInvalidArgException();
    // The address is compared, not followed, so a position from another list raises instead of
    // being dereferenced. The scan is linear: walking 4 items with GetNext makes 1 + 2 + 3 + 4 =
    // 10 comparisons.
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
      if (reinterpret_cast<POSITION>(&*it) == pos) return it;
    AfxThrowInvalidArgException();
  }
  List m_items;
  INT_PTR m_nBlockSize;
};
