/*
 * Orders the table's records by ReceivedDate, newest first, and copies them into the rows the page
 * generator reads.
 */
#include "collection/ViewOrder.h"

#include <algorithm>
#include <numeric>

namespace feedwell {

QVector<int> RowOrderNewestFirst(const MessageTable& table) {
  QVector<int> order(table.RecordCount());
  std::iota(order.begin(), order.end(), 0);
  // The sort is stable, so dates 5, 9, 5 in rows 0, 1, 2 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&table](int a, int b) {
    return table.Record(a).ReceivedDate > table.Record(b).ReceivedDate;
  });
  return order;
}

PageRow PageRowOf(const MessageRecord& r) {
  return PageRow{r.ReceivedDate, r.FromEmail, r.Subject, r.MsgContent, r.SentON, r.FeedID};
}

QVector<PageRow> RowsNewestFirst(const MessageTable& table) {
  QVector<PageRow> rows;
  rows.reserve(table.RecordCount());
  for (int index : RowOrderNewestFirst(table)) rows.append(PageRowOf(table.Record(index)));
  return rows;
}

}  // namespace feedwell
