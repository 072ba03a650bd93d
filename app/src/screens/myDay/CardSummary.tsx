import { useApolloClient, useQuery } from '@apollo/client/react';
import { useEffect, useState } from 'react';
import { MY_CARD_SUMMARY, SESSION_CARD_SUMMARY } from '../../api';
import { studentStars, summaryFetchPolicy, summaryLine } from '../../app/myDay/summary';
import { useT } from '../../i18n';

/**
 * The record line of an ended session on a teacher's or assistant's card. The way it is read is
 * decided once, when the card is built; while the record is still being built it is asked for
 * again at each tick of the screen's clock.
 */
export function StaffSummary(props: { sessionId: string; now: number }) {
  const t = useT();
  const client = useApolloClient();
  const variables = { sessionId: props.sessionId };
  const [fetchPolicy] = useState(() =>
    summaryFetchPolicy(
      client.readQuery({ query: SESSION_CARD_SUMMARY, variables })?.sessionRecord?.header.status,
    ),
  );
  const { data, error, refetch } = useQuery(SESSION_CARD_SUMMARY, { variables, fetchPolicy });
  const line = summaryLine({ record: data?.sessionRecord, failed: error !== undefined });
  const building = line.kind === 'building' && data !== undefined;

  const { now } = props;
  const [seen] = useState(now);
  useEffect(() => {
    if (building && now !== seen) void refetch().catch(() => undefined);
  }, [building, now, seen, refetch]);

  if (line.kind === 'hidden') return null;
  return (
    <p className="lesson-card__summary" data-testid="summary-line">
      {line.kind === 'building'
        ? t('s18.summaryBuilding')
        : t('s18.summaryTeacher', { present: line.present, total: line.total, stars: line.stars })}
    </p>
  );
}

/** A student's card: their stars, only when they took part and got at least one. */
export function StudentStars(props: { sessionId: string }) {
  const t = useT();
  const { data } = useQuery(MY_CARD_SUMMARY, {
    variables: { sessionId: props.sessionId },
    fetchPolicy: 'cache-and-network',
  });
  const stars = studentStars(data?.mySessionRecord);
  if (stars === null) return null;
  return (
    <p className="lesson-card__summary" data-testid="summary-line">
      {t('s18.summaryStudent', { stars })}
    </p>
  );
}
